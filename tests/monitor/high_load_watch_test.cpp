#include "monitor/high_load_watch.h"

#include <cstdint>
#include <utility>

#include <doctest/doctest.h>

#include "base/numbers.h"
#include "load_doubles.h"
#include "support/recording_window.h"
#include "support/test_clock.h"

namespace kelozipto {
namespace {

using Texts = test::RecordedEvents::Texts;

struct WatchedLoad {
  WatchedLoad() { gameMode.Report(0); }

  void Steps(int count, bool loadIsHigh = true) {
    for (int i = 0; i < count; ++i) {
      watch.Step(loadIsHigh);
      clock.Advance(2s);
    }
  }

  TestClock clock;
  test::ListedProcesses table;
  test::RecordedEvents events;
  ReportedNames names;
  LoadReporter reporter{table, events, names};
  GameMode gameMode;
  std::optional<HeavyProcess> heaviest = HeavyProcess{0x7FFF'0000, L"hog.exe", 60};
  HighLoadWatch watch{LoadKind::kMemory, [this] { return heaviest; }, reporter, gameMode};
};

TEST_CASE_FIXTURE(WatchedLoad, "a program that stays on top for five steps is reported once") {
  names.Add(LoadKind::kIo, L"hog.exe");
  Steps(5);
  CHECK(events.All().empty());

  heaviest->value = 75;
  Steps(1);
  const Texts report{
      L"type=HighMemory;process=hog.exe;memory=75;cmdline=a command line;version=0.0.0.0;"};
  CHECK(events.All() == report);

  Steps(100);
  CHECK(events.All() == report);
}

TEST_CASE_FIXTURE(WatchedLoad, "a watch that is broken off starts again only after a minute") {
  const HeavyProcess hog = *heaviest;
  SUBCASE("the load falls") {
    Steps(5);
    Steps(1, false);
  }
  SUBCASE("another process comes out on top") {
    Steps(5);
    heaviest->pid += 4;
    Steps(1);
  }
  SUBCASE("no process dominates") {
    Steps(5);
    heaviest.reset();
    Steps(1);
  }
  SUBCASE("the user was playing") {
    gameMode.Report(1);
    Steps(6);
    gameMode.Report(0);
  }

  heaviest = hog;
  Steps(29);
  CHECK(events.All().empty());
  Steps(1);
  CHECK(events.All().size() == 1);
}

TEST_CASE_FIXTURE(WatchedLoad, "the disk's heaviest writer is reported from Windows Vista on") {
  const test::SampleProgram writer{L"a_writer_with_a_very_long_file_name.exe", {sample::kNoWindow}};
  CLoadWatch limits;
  limits.ioThreshold = 0;
  CDiskIoMonitor disk{limits, TraceFlavour::kKernelLogger};
  disk.AddWriteBytes(writer.Pid(), 80'000'000);
  disk.RotateHistory();
  disk.Tick();

  HighLoadWatches watches{disk, gameMode, table, events, names};
  LoadSnapshot load;
  load.highIoAnswer = true;
  load.memoryLevel = 2;
  for (int i = 0; i < 6; ++i) watches.Step(load);

  const Texts report{
      L"type=HighIO;process=a_writer_with_a_very_long_file_;io=10000000;cmdline=a command line;"
      L"version=1.2.3.4;"};
  CHECK(events.All() == (IsVistaOrLater() ? report : Texts{}));
}

TEST_CASE("a program dominates the memory by its full private working set, also beyond 4 GiB") {
  constexpr std::uint64_t kTotal = 16 * kGiB;
  const std::pair<std::uint64_t, DWORD> cases[] = {
      {12 * kGiB, 75}, {8 * kGiB + 200 * kMiB, 51}, {8 * kGiB, 0}, {20 * kGiB, 100}};
  for (const auto& [privateWorkingSet, share] : cases) {
    CAPTURE(privateWorkingSet);
    const SystemProcess processes[] = {
        {.pid = 8, .imageName = L"small.exe", .privateWorkingSet = kMiB},
        {.pid = 12, .imageName = L"hog.exe", .privateWorkingSet = privateWorkingSet}};
    const auto dominant = FindDominantMemoryProcess(processes, kTotal);
    CHECK(dominant.has_value() == (share != 0));
    if (!dominant) continue;
    CHECK(dominant->pid == 12);
    CHECK(dominant->name == L"hog.exe");
    CHECK(dominant->value == share);
    CHECK_FALSE(FindDominantMemoryProcess(processes, 0));
  }
}

TEST_CASE("the game mode is the protection's, asked every 30 seconds, until the host reports one") {
  TestClock clock{Tick{0x8000'0000}};
  test::RecordingWindow protection{L"KeloxWardexClass"};
  GameMode mode;
  protection.Answer(0x905, 1);
  // The question has a time limit, which a loaded machine can miss.
  REQUIRE(test::WaitUntil([&] {
    clock.Advance(30s);
    return mode.IsOn();
  }));

  protection.Answer(0x905, 0);
  clock.Advance(29'999ms);
  CHECK(mode.IsOn());

  CHECK_FALSE(mode.Report(0));
  CHECK_FALSE(mode.IsOn());
  CHECK(mode.Report(2));
  CHECK_FALSE(mode.Report(2));

  clock.Advance(1ms);
  CHECK_FALSE(IsGameModeOnCached());
  CHECK(mode.IsOn());
}

}  // namespace
}  // namespace kelozipto
