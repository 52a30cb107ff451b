// What the manager does when. It is linked in, so that its clock can be advanced.
#include <windows.h>

#include <list>

#include <doctest/doctest.h>

#include "base/com.h"
#include "base/system_facts.h"
#include "frame/manager_fixture.h"
#include "kelozipto/kelozipto.h"
#include "model/suite_windows.h"
#include "support/recording_window.h"
#include "support/sample_program.h"

namespace kelozipto::test {
namespace {

struct ScheduleFixture : ManagerFixture {
  // The tick count wraps half a minute after the start.
  ScheduleFixture() : ManagerFixture{Tick{0} - 30s} { Start(); }

  static DWORD MinutesOnRecord() {
    const ComPtr<IPerfResData> history{CreateResDataSource()};
    REQUIRE(history->Refresh(ToTimeout(kPatience)));
    return history->GetCount();
  }

  const RecordingWindow netmon{kNetmonMainWindowClass};
};

TEST_CASE("a tick acts once for each period on the grid of its arming, however late it comes") {
  TestClock clock;
  TimerGate gate;
  constexpr UINT_PTR kTick = 1;
  CHECK_FALSE(gate.Admit(kTick));
  gate.Arm(kTick, 1s, TimerGate::Kind::kPeriodic);

  // Moments from the arming; the system's expiries are at whole seconds.
  const struct {
    Milliseconds at;
    const char* what;
    bool acts;
  } messages[] = {
      {0ms, "forged at once", false},
      {499ms, "forged, early", false},
      {1000ms, "on time", true},
      {1001ms, "forged after it", false},
      {1499ms, "forged, early for the next", false},
      {2000ms, "on time", true},
      // The window thread was busy for over a second: the expiries of 3 and 4 s come as one.
      {4602ms, "late", true},
      {5000ms, "on time after the late one", true},
      {6300ms, "late", true},
      {6400ms, "forged between it and the next", false},
      {7000ms, "on time", true},
      {7000ms, "forged at the same moment", false},
      {17'500ms, "after a long stall", true},
      {18'000ms, "on time", true},
  };
  Milliseconds now = 0ms;
  for (const auto& [at, what, acts] : messages) {
    CAPTURE(at.count());
    INFO(what);
    clock.Advance(at - now);
    now = at;
    CHECK(gate.Admit(kTick) == acts);
  }

  // A flood adds no tick: the forged messages that act take the place of real ones, never more.
  gate.Arm(kTick, 1s, TimerGate::Kind::kPeriodic);
  int acted = 0;
  for (Milliseconds flood = 0ms; flood < 60s; flood += 10ms) {
    acted += gate.Admit(kTick);
    clock.Advance(10ms);
  }
  CHECK(acted == 60);

  gate.Disarm(kTick);
  clock.Advance(1h);
  CHECK_FALSE(gate.Admit(kTick));
}

TEST_CASE("a one-shot timer acts once while it is armed, and not before its time") {
  TestClock clock;
  TimerGate gate;
  constexpr UINT_PTR kOnce = 2;
  gate.Arm(kOnce, 3min, TimerGate::Kind::kOnce);
  CHECK_FALSE(gate.Admit(kOnce));
  clock.Advance(1min);
  CHECK_FALSE(gate.Admit(kOnce));
  clock.Advance(3min);
  CHECK(gate.Admit(kOnce));
  CHECK_FALSE(gate.Admit(kOnce));

  gate.Arm(kOnce, 3min, TimerGate::Kind::kOnce);
  gate.Disarm(kOnce);
  clock.Advance(1h);
  CHECK_FALSE(gate.Admit(kOnce));
}

TEST_CASE_FIXTURE(ScheduleFixture, "the minute's work comes on tick 59, the deferred start once") {
  CHECK(Period(TimerId::kTick) == 1s);
  CHECK_MESSAGE(!Period(TimerId::kStartCounters), "only the tray puts the counters off");
  CHECK_FALSE(Period(TimerId::kSlowBootReport));

  clock.Advance(58s);
  CHECK(MinutesOnRecord() == 0);
  clock.Advance(1s);
  CHECK(MinutesOnRecord() == 1);
  clock.Advance(59s);
  CHECK(MinutesOnRecord() == 1);
  clock.Advance(1s);
  CHECK(MinutesOnRecord() == 2);

  clock.Advance(60s);
  CHECK(Period(TimerId::kDeferredStart) == 3min);
  clock.Advance(1s);
  CHECK_FALSE(Period(TimerId::kDeferredStart));
}

TEST_CASE_FIXTURE(ScheduleFixture, "the network monitor hears of load after the warm-up, rarely") {
  // Each sample needs some real time, in which the processors are seen to be busy.
  std::list<SampleProgram> burners;
  while (burners.size() * 4 < GetProcessorCount()) {
    burners.emplace_back(L"burner.exe", Arguments{sample::kNoWindow, sample::kBurnCpu});
  }
  const auto noticesAfter = [&](Milliseconds span) {
    clock.Advance(span - 4s);
    Sleep(500);
    clock.Advance(4s);
    return netmon.Received();
  };

  CHECK(noticesAfter(900s).empty());
  const auto first = noticesAfter(4s);
  REQUIRE(first.size() == 1);
  CHECK(first[0].message == kNetmonCpuActiveMessage);
  CHECK(noticesAfter(300s).size() == 1);
  CHECK(noticesAfter(4s).size() == 2);
}

}  // namespace
}  // namespace kelozipto::test
