#include "monitor/pdh_load.h"

#include <doctest/doctest.h>

#include "load_doubles.h"
#include "support/test_clock.h"

namespace kelozipto {
namespace {

using Values = std::vector<CounterValue>;

TEST_CASE("the disk is as busy as the least idle instance that holds the system drive") {
  const struct {
    Values idle;
    DWORD busy;
  } cases[] = {
      {{{L"0 C:", 97.3}}, 3},         {{{L"0 C: D:", 60}, {L"1 E:", 0}, {L"2 C:", 80}}, 40},
      {{{L"0 C:", 104}}, 0},          {{{L"0 C:", -3}}, 100},
      {{{L"0 C:", std::nullopt}}, 0}, {{}, 0},
  };
  for (const auto& c : cases) CHECK(DiskBusyPercent(c.idle, L'C') == c.busy);
  CHECK(DiskBusyPercent(Values{{L"_Total", 0}, {L"0 T:", 90}}, L'T') == 10);
}

TEST_CASE("the network's load is the mean over the interfaces that carry traffic") {
  const Values bandwidth{{L"a", 8000}, {L"b", 800}, {L"c", 0}};
  const struct {
    Values traffic;
    DWORD load;
  } cases[] = {
      {{{L"a", 290}, {L"b", 0}, {L"c", 50}}, 29},
      {{{L"a", 500}, {L"b", 25}, {L"c", 0}, {L"added later", 900}}, 37},
      {{{L"a", 5000}}, 100},
      {{}, 0},
  };
  for (const auto& c : cases) CHECK(NetworkLoadPercent(c.traffic, bandwidth) == c.load);
}

TEST_CASE("a counter is read only when the cheap figure is high or unknown") {
  CHECK_FALSE(ChooseCounters(511'999, std::nullopt).network);
  CHECK(ChooseCounters(512'000, 0).network);
  CHECK(ChooseCounters(std::nullopt, 0).network);
  CHECK_FALSE(ChooseCounters(std::nullopt, 1'048'576).disk);
  CHECK(ChooseCounters(0, 1'048'577).disk);
  CHECK(ChooseCounters(0, std::nullopt).disk);
}

TEST_CASE("the counters name the system disk when its number is known") {
  test::ScriptedCounters script;
  const PdhCounters known{script.Api(), L'C', 2};
  CHECK(script.addedPaths.back() == L"\\PhysicalDisk(2 C:)\\% Idle Time");
  const PdhCounters unknown{script.Api(), L'C', std::nullopt};
  CHECK(script.addedPaths.back() == L"\\PhysicalDisk(*)\\% Idle Time");
}

TEST_CASE("a system disk with further drives is found among all disks") {
  test::ScriptedCounters script;
  script.values = {{L"\\PhysicalDisk(0 C:)\\% Idle Time", {{L"0 C:", std::nullopt}}},
                   {L"\\PhysicalDisk(*)\\% Idle Time", {{L"0 C: D:", 30}, {L"1 E:", 5}}}};
  CHECK(PdhCounters{script.Api(), L'C', 0}.ReadDiskBusy() == 70);
}

struct CounterHolder {
  CounterHolder() {
    script.values = {{L"% Idle Time", {{L"0 C:", 30}}},
                     {L"Bytes Total/sec", {{L"a", 250}}},
                     {L"Current Bandwidth", {{L"a", 8000}}}};
    tasks.Start();
    load.Init(script.Api());
    load.SetEnabled(true);
  }
  ~CounterHolder() { tasks.Stop(); }

  CounterLoads AfterPrompt() {
    load.ScheduleCalcForBall();
    test::AwaitQueuedTasks(tasks);
    return load.Loads();
  }

  TestClock clock;
  test::ScriptedCounters script;
  CLoadWatch watch;
  CDiskIoMonitor disk{watch};
  CTaskQueue tasks;
  CPdhLoad load{tasks, disk};
};

TEST_CASE_FIXTURE(CounterHolder, "the counters are read at their pace, and in smart mode only") {
  CHECK(AfterPrompt().diskBusyPercent == 70);
  CHECK(load.Loads().networkLoadPercent == 25);

  script.values[L"% Idle Time"] = {{L"0 C:", 60}};
  script.values[L"Current Bandwidth"] = {{L"a", 4000}};
  clock.Advance(999ms);
  CHECK(AfterPrompt().diskBusyPercent == 70);
  clock.Advance(1ms);
  CHECK(AfterPrompt().diskBusyPercent == 40);
  CHECK(load.Loads().networkLoadPercent == 25);

  script.values[L"% Idle Time"] = {{L"0 C:", std::nullopt}};
  for (const auto& [wait, busy] : {std::pair{1999ms, 40UL}, {1ms, 0UL}}) {
    clock.Advance(wait);
    load.ScheduleCalc();
    test::AwaitQueuedTasks(tasks);
    CHECK(load.Loads().diskBusyPercent == busy);
  }

  load.SetEnabled(false);
  script.collections = 0;
  clock.Advance(5s);
  CHECK(AfterPrompt().networkLoadPercent == 0);
  CHECK(script.collections == 0);
}

TEST_CASE_FIXTURE(CounterHolder, "requests that meet a busy queue lead to one reading") {
  const Event release;
  test::PostAction(tasks, [&] { release.Wait(); });
  for (int second = 0; second < 10; ++second) {
    clock.Advance(1s);
    load.ScheduleCalc();
    load.ScheduleCalcForBall();
  }
  release.Set();
  test::AwaitQueuedTasks(tasks);
  CHECK(script.collections == 2);
}

TEST_CASE_FIXTURE(CounterHolder, "the system's own counters load and give percentages") {
  REQUIRE(LoadPdhApi());
  load.Init();
  CHECK(AfterPrompt().diskBusyPercent <= 100);
  CHECK(script.collections == 0);
}

}  // namespace
}  // namespace kelozipto
