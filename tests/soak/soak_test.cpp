// Hours in a busy host, on a clock that is advanced. SOAK_HOURS says how many. With SOAK_FILL=1 the
// host meets so many new programs, services and names that whatever the library keeps of them is
// full within the first day, after which heap and handles must stay level.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include <doctest/doctest.h>

#include "base/event.h"
#include "base/numbers.h"
#include "base/text.h"
#include "base/thread.h"
#include "kelozipto/kelozipto.h"
#include "model/prompt_record.h"
#include "model/suite_windows.h"
#include "soak/endpoints.h"
#include "soak/host_threads.h"
#include "soak/population.h"
#include "support/footprint.h"
#include "support/test_clock.h"

namespace kelozipto::test {
namespace {

constexpr int kDefaultHours = 2;
constexpr int kMinutesPerHour = 60;
// The tick counter wraps in the second hour.
constexpr Tick kStart = Tick{0} - 90min;

// A day may add 1 MiB. A shorter run gets its share, and room for what comes and goes.
constexpr std::int64_t kDailyGrowthBytes = kMiB;
constexpr std::int64_t kHeapNoiseBytes = 128 * kKiB;
constexpr int kHandleNoise = 8;

// Once the stores are full, the trend over the hours after the fill, fitted by least squares, and
// any hour no further from the level than a save of the full cache takes for a moment.
// The last to be full is the memory of the paths answered in the last day.
constexpr int kFillHours = 24;
constexpr std::int64_t kDailyGrowthWhenFull = 64 * kKiB;
constexpr std::int64_t kFullHeapNoiseBytes = 512 * kKiB;
constexpr int kHoursPerDay = 24;
// At rest is two spells in a row in which the library's threads used next to no processor time.
constexpr auto kSpellAtRest = 250ms;
constexpr auto kQuietProcessorTime = 20ms;
constexpr int kQuietSpellsAtRest = 2;
constexpr int kMostSpellsAtRest = 240;
constexpr int kLooksAtRest = 3;
// A worker may still hold what it was given at the hour's end, with little to do till an answer
// comes; what is kept is still there some seconds later.
constexpr int kLooksAgain = 3;
constexpr auto kPauseBeforeLookingAgain = 5s;
constexpr std::uint64_t kFileTimeUnitsPerMillisecond = 10'000;

// A thread that does its work of one minute whenever it is told to.
class Actor {
 public:
  Actor(const char* name, std::function<void(int)> work) : name_(name), work_(std::move(work)) {
    thread_.Start([this] {
      while (begin_.Wait() && minute_ != kDismissed) Work();
    });
  }
  ~Actor() { Begin(kDismissed); }

  void Begin(int minute) {
    minute_ = minute;
    begin_.Set();
  }

  // After a deadlock nothing could be wound up, so a failure ends the process.
  void Finish() const {
    const bool done =
        WaitForSingleObject(done_.Handle(), ToTimeout(2 * kPatience)) == WAIT_OBJECT_0;
    if (done && failure_.empty()) return;
    std::printf("FAILED in minute %d, %s: %s\n", minute_, name_, done ? failure_.c_str() : "stuck");
    TerminateProcess(GetCurrentProcess(), EXIT_FAILURE);
  }

 private:
  static constexpr int kDismissed = -1;

  void Work() {
    try {
      work_(minute_);
    } catch (const std::exception& failure) {
      failure_ = failure.what();
    }
    done_.Set();
  }

  const char* const name_;
  const std::function<void(int)> work_;
  int minute_ = 0;
  std::string failure_;
  Event begin_{Event::kAutoReset};
  Event done_{Event::kAutoReset};
  Thread thread_;
};

int HoursToRun() {
  const char* const given = std::getenv("SOAK_HOURS");
  return given ? std::atoi(given) : kDefaultHours;
}

bool FillsTheStores() {
  const char* const given = std::getenv("SOAK_FILL");
  return given && std::atoi(given) == 1;
}

// Bytes a day, by least squares over hourly heaps.
double DailyTrend(const std::vector<std::int64_t>& heaps) {
  const auto count = static_cast<double>(heaps.size());
  double meanHour = 0;
  double meanHeap = 0;
  for (std::size_t hour = 0; hour < heaps.size(); ++hour) {
    meanHour += static_cast<double>(hour) / count;
    meanHeap += static_cast<double>(heaps[hour]) / count;
  }
  double covariance = 0;
  double variance = 0;
  for (std::size_t hour = 0; hour < heaps.size(); ++hour) {
    covariance +=
        (static_cast<double>(hour) - meanHour) * (static_cast<double>(heaps[hour]) - meanHeap);
    variance += (static_cast<double>(hour) - meanHour) * (static_cast<double>(hour) - meanHour);
  }
  return variance > 0 ? covariance / variance * kHoursPerDay : 0;
}

// Not one of the fill's.
bool IsProgramsPrompt(const ReceivedMessage& message) {
  return message.code == kNetmonPromptNotice &&
         message.Record<PromptRecord>().pid < kFirstFilledPromptPid;
}

// CPU time of all of this process's threads.
Milliseconds ProcessorTimeUsed() {
  FILETIME creation{};
  FILETIME exit{};
  FILETIME kernel{};
  FILETIME user{};
  Require(GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user),
          "read the processor time used");
  const auto units = [](const FILETIME& time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  };
  return Milliseconds{(units(kernel) + units(user)) / kFileTimeUnitsPerMillisecond};
}

// Once the library's threads have worked off what the hour queued, which takes the longer the
// busier the machine is, the least of a few looks. The clock stands still meanwhile: were it moved
// on, each hour would end a little later in the library's slower rounds, such as the scan every
// half hour that forgets programs not seen to end, and what those hold would seem to come and go
// over the days.
Footprint MeasureAtRest() {
  int quietSpells = 0;
  for (int spell = 0; spell < kMostSpellsAtRest && quietSpells < kQuietSpellsAtRest; ++spell) {
    const Milliseconds before = ProcessorTimeUsed();
    Sleep(ToTimeout(kSpellAtRest));
    quietSpells = ProcessorTimeUsed() - before <= kQuietProcessorTime ? quietSpells + 1 : 0;
  }
  Footprint least = MeasureFootprint();
  for (int look = 1; look < kLooksAtRest; ++look) {
    const Footprint now = MeasureFootprint();
    least = {std::min(least.handles, now.handles), std::min(least.heapBytes, now.heapBytes)};
  }
  return least;
}

// How far above its level the heap may be at that hour.
std::int64_t HeapAllowance(bool fill, int hour) {
  if (fill) return kFullHeapNoiseBytes + kDailyGrowthWhenFull * (hour - kFillHours) / kHoursPerDay;
  return kHeapNoiseBytes + (kDailyGrowthBytes - kHeapNoiseBytes) * hour / kHoursPerDay;
}

TEST_CASE("hours in a busy host bring no deadlock, and neither handles nor heap pile up") {
  TestClock clock{kStart};
  LoopbackServer server;
  server.Serve("/file", HttpResponse(200, std::string(10'000, 'x')));
  UseAsCloud(server);
  RecordingWindow netmon{kNetmonMainWindowClass};
  InitZipto();

  Tally tally;
  const bool fill = FillsTheStores();
  REQUIRE_MESSAGE((!fill || HoursToRun() > kFillHours), "run beyond the fill");
  Population population{fill};
  ListViewer viewer{tally};
  Optimiser optimiser{tally};
  Desktop desktop{Utf8ToCString(server.Url("/file"))};
  // Its answer also says that the start is complete, and the provider there to be asked.
  viewer.Work(0);

  std::list<Actor> actors;
  actors.emplace_back("ticks", [&](int) { clock.Advance(1min); });
  actors.emplace_back("programs", [&](int minute) { population.Live(minute); });
  actors.emplace_back("lists", [&](int minute) { viewer.Work(minute); });
  actors.emplace_back("runs", [&](int minute) { optimiser.Work(minute); });
  actors.emplace_back("provider", [&](int minute) { AskProvider(minute, tally); });
  actors.emplace_back("desktop", [&](int minute) { desktop.Work(minute); });

  int prompts = 0;
  const auto liveHour = [&](int hour) {
    for (int minute = 0; minute < kMinutesPerHour; ++minute) {
      for (Actor& actor : actors) actor.Begin((hour - 1) * kMinutesPerHour + minute);
      for (const Actor& actor : actors) actor.Finish();
      prompts += std::ranges::count_if(netmon.Received(), IsProgramsPrompt);
      netmon.Clear();
      server.ForgetRequests();
    }
    const Footprint footprint = MeasureAtRest();
    std::printf("hour %2d: %d handles, %d KiB of heap\n", hour, footprint.handles,
                static_cast<int>(footprint.heapBytes / kKiB));
    return footprint;
  };

  const Footprint first = liveHour(1);
  Footprint full = first;
  std::vector<std::int64_t> heapsWhenFull;
  for (int hour = 2; hour <= HoursToRun(); ++hour) {
    CAPTURE(hour);
    Footprint now = liveHour(hour);
    if (fill && hour == kFillHours) full = now;
    if (fill && hour < kFillHours) continue;
    const Footprint& level = fill ? full : first;
    const std::int64_t allowed = level.heapBytes + HeapAllowance(fill, hour);
    for (int look = 1; look <= kLooksAgain && now.heapBytes > allowed; ++look) {
      Sleep(ToTimeout(kPauseBeforeLookingAgain));
      now.heapBytes = std::min(now.heapBytes, MeasureAtRest().heapBytes);
      std::printf("hour %2d, look %d again: %d KiB of heap\n", hour, look,
                  static_cast<int>(now.heapBytes / kKiB));
    }
    if (fill) heapsWhenFull.push_back(now.heapBytes);
    CHECK(now.handles <= level.handles + kHandleNoise);
    CHECK(now.heapBytes <= allowed);
  }
  TerminateZipto();

  if (fill) {
    const double trend = DailyTrend(heapsWhenFull);
    std::printf("full after %d hours: %d KiB of heap; then %+.1f KiB a day over %d hours\n",
                kFillHours, static_cast<int>(full.heapBytes / kKiB), trend / kKiB,
                HoursToRun() - kFillHours);
    CHECK(trend < kDailyGrowthWhenFull);
  }

  const std::pair<std::string, int> counts[] = {
      {"programs listed", tally.programs},       {"services listed", tally.services},
      {"groups viewed", tally.groups},           {"programs closed by runs", tally.closed},
      {"groups left behind", tally.leftBehind},  {"items from the provider", tally.providedItems},
      {"history records", tally.historyRecords}, {"prompts", prompts},
  };
  for (const auto& count : counts) {
    std::printf("%s: %d\n", count.first.c_str(), count.second);
    CHECK_MESSAGE(count.second > 0, count.first);
  }
}

}  // namespace
}  // namespace kelozipto::test
