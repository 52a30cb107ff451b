/*
 * Drives the CPU monitor with invented system times and a test clock, while the processes it
 * samples are real sample programs. `MonitoredMachine` joins the monitor to doubles for the
 * process table and the events, and its `Tick` sets the system's load for one step. A process
 * needs two passes before it has a figure, so the cases start with a tick or a period that only
 * gives the baseline. Reports on service hosts come from another thread, so those cases wait for
 * them.
 */
#include "monitor/cpu_monitor.h"

#include <doctest/doctest.h>

#include "load_doubles.h"
#include "support/test_clock.h"

namespace kelozipto {
namespace {

using test::SampleProgram;
using Texts = test::RecordedEvents::Texts;

const test::Arguments kBusy{sample::kNoWindow, sample::kBurnCpu};

// The processes are real and the system's times are not. A tick is made to last so short a time
// that a process which has worked at all shows 100 %, however loaded the machine is.
struct MonitoredMachine {
  // The first reading only gives the later ones something to be compared with.
  MonitoredMachine() { monitor.Tick(times); }

  // With 90 %, the total grows by 10'000 units and the idle time by 1'000. The clock moves by four
  // seconds whatever the units say.
  void Tick(DWORD systemPercent) {
    constexpr std::uint64_t kUnitsPerPercent = 100;
    times.total += 100 * kUnitsPerPercent;
    times.idle += (100 - systemPercent) * kUnitsPerPercent;
    clock.Advance(4s);
    monitor.Tick(times);
  }

  // A quiet tick, then the three that have a pass.
  void BusyPeriod(const SampleProgram& program) {
    Tick(0);
    for (int pass = 0; pass < 3; ++pass) {
      // The program must have used some processor time since the last pass, or its figure could be
      // 0.
      test::AwaitCpuUse(program, 10ms);
      Tick(100);
    }
  }

  // The order matters: `monitor` is built from the four members before it and is destroyed ahead
  // of them.
  TestClock clock;
  CLoadWatch watch;
  test::ListedProcesses table;
  test::RecordedEvents events;
  ReportedNames names;
  CProcCpuMonitor monitor{watch, table, events, names};
  CpuTimes times;
};

TEST_CASE("the system's load is rounded, and readings that make no sense do not show") {
  SystemCpuMeter meter;
  // Each reading is idle time, then total. From the first to the second, 505 of 1000 units were
  // idle, which leaves 49.5 % and rounds to 50. Without time passing the old figure stays. In the
  // last, 1009 of 1000 were idle, and the result is 0 instead of a number below it.
  const struct {
    CpuTimes times;
    DWORD percent;
  } readings[] = {
      {{0, 1000}, 0},      // The first has nothing to be compared with.
      {{505, 2000}, 50},   // 49.5
      {{505, 2000}, 50},   // No time has passed.
      {{1011, 3000}, 49},  // 49.4
      {{2020, 4000}, 0},   // More idle time than time.
  };
  for (const auto& reading : readings) {
    meter.Add(reading.times);
    CHECK(meter.Percent() == reading.percent);
  }
}

TEST_CASE_FIXTURE(MonitoredMachine, "a program that stays busy is reported once") {
  const SampleProgram busy{L"busy.exe", kBusy};
  table.Add(busy);
  BusyPeriod(busy);
  // No threshold has been set yet, so even a busy system has no process sampled.
  CHECK(monitor.GetProcessCpu(busy.Pid()) == std::nullopt);

  // The first pass over a process gives no figure, which leaves only four seconds of this period.
  monitor.cpuThreshold = 50;
  BusyPeriod(busy);
  CHECK(monitor.GetProcessCpu(busy.Pid()) == 100);
  CHECK(events.All().empty());

  BusyPeriod(busy);
  const Texts report{
      L"type=HighCPU;process=busy.exe;cpu=100;cmdline=a command line;version=1.2.3.4;"};
  CHECK(events.All() == report);
  CHECK(table.askedAbout == std::vector{busy.Pid()});

  const SampleProgram namesake{L"busy.exe", kBusy};
  // The new list drops the first process and holds another of the same name. It is asked about,
  // but the name has been reported already, so no second event comes.
  table.paths = {{namesake.Pid(), namesake.Path()}};
  BusyPeriod(namesake);
  BusyPeriod(namesake);
  CHECK(events.All() == report);
  CHECK(table.askedAbout == std::vector{busy.Pid(), namesake.Pid()});
}

TEST_CASE_FIXTURE(MonitoredMachine, "a busy period has three passes, and none while booting") {
  const DWORD self = GetCurrentProcessId();
  table.paths[self] = L"C:\\self.exe";
  monitor.cpuThreshold = 90;
  Tick(90);

  // The tick before the loop was the first pass and gave the baseline. The next two complete the
  // three, after which a load of 95 has none. Only a fall below 90 opens a new period, and a tick
  // without a pass also drops the old figures.
  const struct {
    DWORD systemPercent;
    bool hasPass;
  } ticks[] = {{90, true}, {95, true}, {95, false}, {95, false}, {89, false}, {90, true}};
  for (const auto& tick : ticks) {
    Tick(tick.systemPercent);
    CHECK(monitor.GetProcessCpu(self).has_value() == tick.hasPass);
  }

  // This is one millisecond short of ten minutes. The type needs its namespace, since the
  // fixture's method `Tick` hides it here.
  const TestClock booting{kelozipto::Tick{599'999}};
  Tick(100);
  CHECK(monitor.GetProcessCpu(self) == std::nullopt);

  // 49.7 days on, the tick count is back at the start, but the boot is long past.
  TestClock wrapped{kelozipto::Tick{0}};
  wrapped.Advance(Milliseconds{std::int64_t{1} << 32});
  Tick(100);
  CHECK(monitor.GetProcessCpu(self).has_value());
}

TEST_CASE_FIXTURE(MonitoredMachine, "rules have their processes sampled from their threshold on") {
  const SampleProgram low{L"low.exe", {sample::kNoWindow}};
  const SampleProgram high{L"high.exe", kBusy};
  // From 10 % on, the processes in `lowThresholdPids` are sampled; the others wait for 20 %. So
  // the tick at 19 gives a figure for `low` and none for `high`.
  table.watch = {.minCpu = 10, .pids = {low.Pid(), high.Pid()}, .lowThresholdPids = {low.Pid()}};
  Tick(20);

  Tick(19);
  CHECK(monitor.GetProcessCpu(low.Pid()).has_value());
  CHECK(monitor.GetProcessCpu(high.Pid()) == std::nullopt);

  table.watch.pids = {high.Pid()};
  test::AwaitCpuUse(high, 10ms);
  Tick(20);
  CHECK(monitor.GetTopCpuProcess().value().pid == high.Pid());

  // The test case starts afresh for each subcase, so both begin with the figures in place.
  SUBCASE("the figures go when the system calms down") { Tick(9); }
  SUBCASE("the figures go when sampling is switched off") {
    monitor.samplingEnabled = false;
    Tick(20);
  }
  CHECK_FALSE(monitor.GetTopCpuProcess());
  CHECK(events.All().empty());
}

TEST_CASE_FIXTURE(MonitoredMachine, "a process that has ended is let go") {
  monitor.cpuThreshold = 50;
  DWORD pid = 0;
  {
    const SampleProgram brief{L"brief.exe", {sample::kNoWindow}};
    pid = brief.Pid();
    table.Add(brief);
    Tick(100);
  }
  const auto canBeOpened = [pid] { return !!UniqueHandle{OpenProcess(SYNCHRONIZE, FALSE, pid)}; };
  // The program has ended, yet Windows keeps its process object, and the pid with it, while a
  // handle is open. That it can be opened shows that the monitor still has one.
  REQUIRE(canBeOpened());

  // The flag has the next tick let go of its handles even at no load, and is spent by it.
  monitor.forceFlag = true;
  Tick(0);
  CHECK_FALSE(monitor.forceFlag);
  REQUIRE(test::WaitUntil([&] { return !canBeOpened(); }));

  // The pass meets a listed pid that can't be opened any more, and the list must be rid of it
  // afterwards.
  Tick(100);
  CHECK(table.paths.empty());
}

TEST_CASE_FIXTURE(MonitoredMachine, "a busy service host without a service is reported as itself") {
  const SampleProgram host{L"SvcHost.exe", kBusy};
  table.Add(host);
  monitor.cpuThreshold = 50;
  BusyPeriod(host);
  BusyPeriod(host);

  // The report waits for a two-second measurement elsewhere. The clock may move only once that
  // wait has begun, and the host must have worked in between.
  REQUIRE(clock.AwaitWaiter(2s));
  test::AwaitCpuUse(host, 50ms);
  clock.Advance(2s);
  REQUIRE(test::WaitUntil([&] { return !events.All().empty(); }));
  CHECK(events.All().front().starts_with(L"type=HighCPU;process=SvcHost.exe;cpu=100;"));
}

TEST_CASE_FIXTURE(MonitoredMachine,
                  "a service host is reported under its busiest thread's service") {
  // Without `kNoWindow` the sample has a window, whose thread stays idle while another one burns
  // time. The name "Worker" in the report therefore shows that the busier thread was picked.
  const SampleProgram host{L"host.exe", {sample::kBurnCpu}};
  const DWORD idleThread = GetWindowThreadProcessId(host.Window(), nullptr);
  const LoadReporter reporter{table, events, names};
  HighCpuReportThread thread{
      reporter, [&](DWORD, DWORD id) { return id == idleThread ? L"Idler" : L"Worker"; }};

  thread.Report({host.Pid(), L"svchost.exe", 42});
  REQUIRE(test::WaitUntil([&] { return !events.All().empty(); }));
  CHECK(events.All() == Texts{L"type=HighCPU;process=svchost.exe;serviceName=Worker;cpu=42;"
                              L"cmdline=a command line;version=1.2.3.4;"});
  // The host's name must stay unmarked, since other services run under the same one.
  CHECK_FALSE(names.Contains(LoadKind::kCpu, L"svchost.exe"));
}

}  // namespace
}  // namespace kelozipto
