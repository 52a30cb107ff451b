#include "monitor/load_figures.h"

#include <doctest/doctest.h>

#include "load_doubles.h"
#include "monitor/ball_info.h"
#include "support/siblings.h"
#include "support/test_clock.h"

namespace kelozipto {
namespace {

using Words = std::vector<DWORD>;
constexpr DWORD kUntouched = 777;

struct Engine {
  Engine() {
    running = &figures;
    figures.historyLength = 1;
    cpu.Tick(times);
  }

  // What the manager's tick does.
  void Measure(DWORD cpuPercent, DWORD memoryPercent, int memoryLevel = 0) {
    times.total += 100;
    times.idle += 100 - cpuPercent;
    cpu.Tick(times);
    figures.SampleCpuAndDisk();
    figures.SampleHighCpu();
    figures.SampleMemory({.level = memoryLevel, .percent = memoryPercent});
    figures.UpdateScore();
  }

  Words Query(FigureKind kind, std::size_t words = 1) {
    Words out(words + 1, kUntouched);
    CHECK(figures.GetUnknownData(kind, out.data()));
    CHECK(out.back() == kUntouched);
    out.pop_back();
    return out;
  }

  void SetOption(BallOption option, DWORD value) { ball.SetOption(option, &value, sizeof value); }

  // The value, its level, and whether it is the score.
  Words Display() {
    ball.Refresh();
    return {ball.GetDisplayValue(), ball.GetDisplayLevel(), ball.IsScoreDisplayed() ? 1UL : 0UL};
  }

  static inline LoadFigures* running = nullptr;

  TestClock clock{Tick{0xFFFF'FF00}};
  CLoadWatch watch;
  test::ListedProcesses table;
  test::RecordedEvents events;
  CTaskQueue tasks;
  CProcCpuMonitor cpu{watch, table, events};
  CDiskIoMonitor disk{watch};
  CPdhLoad counters{tasks, disk};
  LoadFigures figures{cpu, disk, counters};
  CBallInfo ball{[] { return running; }};
  CpuTimes times;
};

TEST_CASE_FIXTURE(Engine, "the ball shows the memory load, or in smart mode the score") {
  Measure(50, 84, 1);
  running = nullptr;
  CHECK(Display() == Words{0, 0, 0});
  running = &figures;
  CHECK(Display() == Words{84, 1, 0});
  CHECK(ball.GetCpuUsage() == 50);
  CHECK(figures.Snapshot().published == LoadScore{84, 1});

  figures.OnSetSmartMode(true);
  CHECK(Display() == Words{31, 0, 1});
  CHECK(figures.Snapshot().published == LoadScore{31, 0});

  Measure(100, 84);
  CHECK(figures.ComputeLoadScore() == 100);
  CHECK(Display() == Words{99, 2, 1});

  figures.OnSetSmartMode(false);
  CHECK(Display() == Words{84, 0, 0});
  CHECK(figures.Snapshot().shown == LoadScore{});
}

TEST_CASE_FIXTURE(Engine, "while it compares, the ball shows the lower of score and memory load") {
  figures.OnSetSmartMode(true);
  Measure(80, 40);
  SetOption(BallOption::kComparisonLength, 5000);
  const DWORD on[2] = {1, 1};
  ball.SetOption(BallOption::kComparison, on, sizeof on);
  ball.SetOption(BallOption::kComparison, nullptr, sizeof(DWORD));
  CHECK(Display() == Words{66, 0, 1});

  SetOption(BallOption::kComparison, 1);
  clock.Advance(4999ms);
  CHECK(Display() == Words{40, 0, 0});
  Measure(0, 40);
  CHECK(Display() == Words{10, 0, 1});

  Measure(80, 40);
  clock.Advance(1ms);
  CHECK(Display() == Words{66, 0, 1});
}

TEST_CASE_FIXTURE(Engine, "a ball's own meters take over from its second refresh on") {
  constexpr DWORD kTracedRate = 123'456'789;
  disk.AddReadBytes(100, 8 * kTracedRate);
  disk.RotateHistory();
  disk.Tick();
  SetOption(BallOption::kOwnDiskRates, 1);

  DWORD read = 0;
  ball.Refresh();
  ball.GetDiskIoRates(&read, nullptr);
  CHECK(read == kTracedRate);
  ball.Refresh();
  ball.GetDiskIoRates(&read, nullptr);
  CHECK(read != kTracedRate);

  const test::SampleProgram busy{L"busy.exe", {sample::kNoWindow, sample::kBurnCpu}};
  SetOption(BallOption::kOwnCpuUsage, 1);
  CHECK(test::WaitUntil([&] {
    ball.Refresh();
    return ball.GetCpuUsage() > 0;
  }));
}

TEST_CASE_FIXTURE(Engine, "a ball that asks for the traffic gets the driver's second rate first") {
  const test::Traffic traffic;
  traffic.SetTotal({.firstTotal = 1, .secondTotal = 2, .firstRate = 300, .secondRate = 400});
  ball.Refresh();
  CHECK_FALSE(ball.HasNetworkData());

  SetOption(BallOption::kNetworkRates, 1);
  ball.Refresh();
  Words rates(2);
  ball.GetNetworkRates(&rates[0], &rates[1]);
  CHECK(ball.HasNetworkData());
  CHECK(rates == Words{400, 300});
}

TEST_CASE_FIXTURE(Engine, "the counters' loads enter the score until smart mode ends") {
  test::ScriptedCounters script;
  script.values[L"% Idle Time"] = {{L"0 C:", 20}};
  tasks.Start();
  counters.Init(script.Api());
  figures.OnSetSmartMode(true);
  SetOption(BallOption::kPromptDiskBusy, 1);
  ball.Refresh();
  test::AwaitQueuedTasks(tasks);

  Measure(0, 0);
  CHECK(Display() == Words{40, 0, 1});
  CHECK(ball.GetDiskBusy() == 80);

  figures.OnSetSmartMode(false);
  CHECK(figures.Snapshot().diskBusy == 0);
}

TEST_CASE_FIXTURE(Engine, "a run holds the score down, and only whole sets of weights are taken") {
  CHECK(figures.SetWeights({.cpu = 100}));
  CHECK_FALSE(figures.SetWeights({.disk = 60, .memory = 30}));
  CHECK_FALSE(figures.SetWeights({.disk = 110, .cpu = static_cast<DWORD>(-10)}));
  figures.OnSetSmartMode(true);
  Measure(40, 0);

  figures.BeginHold();
  figures.EndHold();
  Measure(70, 0);
  CHECK(figures.Snapshot().shown.score == 40);
  clock.Advance(15s);
  Measure(70, 0);
  CHECK(figures.Snapshot().shown.score == 70);
}

TEST_CASE_FIXTURE(Engine,
                  "the exported figures follow the memory load until a high flag is published") {
  watch.cpuThreshold = 50;
  for (int i = 0; i < 4; ++i) Measure(52, 84, 1);
  REQUIRE(figures.Snapshot().highCpuAnswer);
  CHECK(Query(FigureKind::kAll, 7) == Words{0, 0, 52, 84, 1, 1, 84});
  CHECK(Query(FigureKind::kScore, 7) == Words{0, 0, 52, 0, 0, 0, 0});

  figures.PublishHighFlags();
  Words singles;
  for (DWORD kind = 1; kind <= 5; ++kind) singles.push_back(Query(FigureKind{kind}).front());
  CHECK(singles == Words{0, 1, 1, 84, 2});
  const DWORD overall = Query(FigureKind::kOverallLoad).front();
  CHECK((overall >= 90 && overall <= 98));

  figures.OnSetSmartMode(true);
  CHECK(Query(FigureKind::kScore, 7) == Words{1, 0, 52, 0, 0, 0, 31});

  DWORD word = kUntouched;
  for (const DWORD kind : {0, 8}) CHECK_FALSE(figures.GetUnknownData(FigureKind{kind}, &word));
  CHECK(word == kUntouched);
  CHECK_FALSE(figures.GetUnknownData(FigureKind::kAll, nullptr));

  UsageFigures usage{kUntouched, 1, 1, 1};
  CHECK(figures.GetOutData(&usage));
  CHECK(Words{usage.reserved, usage.cpuUsage, usage.diskRate, usage.memoryLoad} ==
        Words{kUntouched, 52, 0, 84});
}

}  // namespace
}  // namespace kelozipto
