// Feeds damaged inputs to every parser of outside bytes.
//
// usage: fuzz [--seed=N] [--first=N] [--count=N] [TARGET...]
//        fuzz --list

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/numbers.h"
#include "base/text.h"
#include "fuzz/mutator.h"
#include "fuzz/supervisor.h"
#include "fuzz/target.h"
#include "suite/base_library.h"

namespace kelozipto::fuzz {
namespace {

// What the runtime may set up on the way, such as its tables for unwinding and for numbers.
constexpr std::ptrdiff_t kMaxKeptBytes = 256 * kKiB;

struct Options {
  std::uint32_t seed = 1;
  std::uint32_t first = 0;
  std::uint32_t count = 100'000;
  bool list = false;
  std::vector<Target> targets;
};

std::vector<Target> AllTargets() {
  std::vector<Target> all;
  for (const auto group : {FileTargets, ReplyTargets, RecordTargets, SystemTargets}) {
    for (Target& target : group()) all.push_back(std::move(target));
  }
  return all;
}

bool ReadNumberOption(std::string_view argument, Options& options) {
  const std::pair<std::string_view, std::uint32_t&> numbers[] = {
      {"--seed=", options.seed}, {"--first=", options.first}, {"--count=", options.count}};
  for (const auto& [prefix, number] : numbers) {
    if (!argument.starts_with(prefix)) continue;
    number = static_cast<std::uint32_t>(ParseInt64(argument.substr(prefix.size())));
    return argument.substr(prefix.size()) == std::to_string(number);
  }
  return false;
}

std::optional<Options> ReadOptions(std::span<wchar_t*> arguments) {
  const std::vector<Target> all = AllTargets();
  Options options;
  for (const wchar_t* wide : arguments) {
    const std::string argument = CStringToUtf8(wide);
    if (const auto named = std::ranges::find(all, argument, &Target::name); named != all.end()) {
      options.targets.push_back(*named);
    } else if (argument == "--list") {
      options.list = true;
    } else if (!ReadNumberOption(argument, options)) {
      std::printf("neither an option nor a target: %s\n", argument.c_str());
      return std::nullopt;
    }
  }
  if (options.targets.empty()) options.targets = all;
  return options;
}

std::string Wrapped(const Target& target, std::string input) {
  return target.wrap ? target.wrap(std::move(input)) : input;
}

// A sample that has fallen behind its format would leave the parser all but untried.
bool AcceptsSamples(const Target& target) {
  for (std::size_t i = 0; i < target.samples.size(); ++i) {
    const std::string origin = Format("sample %u of %s", i, target.name);
    if (!Feed(target, Wrapped(target, target.samples[i]), origin)) {
      std::printf("FAILED: %s is not accepted\n", origin.c_str());
      return false;
    }
  }
  return true;
}

std::string Command(const Target& target, std::uint32_t seed, std::uint32_t first,
                    std::uint32_t count) {
  return Format("again with: build/run/fuzz --seed=%u --first=%u --count=%u %s", seed, first, count,
                target.name);
}

bool Run(const Target& target, const Options& options) {
  if (!AcceptsSamples(target)) return false;

  const Tick start = Tick::Now();
  const std::ptrdiff_t heldBefore = HeldBytes();
  std::uint32_t accepted = 0;
  for (std::uint32_t i = 0; i < options.count; ++i) {
    const std::uint32_t number = options.first + i;
    const std::string input = Wrapped(target, MakeMutant(target.samples, options.seed, number));
    accepted += Feed(target, input, Command(target, options.seed, number, 1));
  }

  if (const std::ptrdiff_t kept = HeldBytes() - heldBefore; kept > kMaxKeptBytes) {
    std::printf("FAILED: %td bytes were never freed\n  %s\n", kept,
                Command(target, options.seed, options.first, options.count).c_str());
    return false;
  }
  std::printf("%-20s %8u inputs %8u accepted %8.1f s\n", target.name, options.count, accepted,
              std::chrono::duration<double>{start.Elapsed()}.count());
  return true;
}

bool Run(const Options& options) {
  if (options.list) {
    for (const Target& target : options.targets) std::printf("%s\n", target.name);
    return true;
  }
  LoadBaseLibraries();
  StartSupervisor();
  return std::ranges::all_of(options.targets,
                             [&](const Target& target) { return Run(target, options); });
}

}  // namespace
}  // namespace kelozipto::fuzz

int wmain(int count, wchar_t** arguments) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  _setmode(_fileno(stdout), _O_BINARY);
  const auto options = kelozipto::fuzz::ReadOptions({arguments + 1, arguments + count});
  return options && kelozipto::fuzz::Run(*options) ? EXIT_SUCCESS : EXIT_FAILURE;
}
