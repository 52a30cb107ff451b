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

TEST_CASE("a timer message acts only as the real timer's would") {
  TestClock clock;
  TimerGate gate;
  constexpr UINT_PTR kTick = 1;
  constexpr UINT_PTR kOnce = 2;
  CHECK_FALSE(gate.Admit(kTick));
  gate.Arm(kTick, 1s, TimerGate::Kind::kPeriodic);
  gate.Arm(kOnce, 3min, TimerGate::Kind::kOnce);

  // A flood between two ticks does nothing, however many come.
  CHECK_FALSE(gate.Admit(kTick));
  clock.Advance(499ms);
  CHECK_FALSE(gate.Admit(kTick));
  clock.Advance(1ms);
  CHECK(gate.Admit(kTick));
  CHECK_FALSE(gate.Admit(kTick));
  clock.Advance(1s);
  CHECK(gate.Admit(kTick));

  // A late tick, and the one that follows it at its usual time.
  clock.Advance(2700ms);
  CHECK(gate.Admit(kTick));
  clock.Advance(300ms);
  CHECK_FALSE(gate.Admit(kTick));
  clock.Advance(1s);
  CHECK(gate.Admit(kTick));

  // A one-shot timer's message before its time does nothing, and leaves it armed for its own.
  CHECK_FALSE(gate.Admit(kOnce));
  clock.Advance(3min);
  CHECK(gate.Admit(kOnce));
  CHECK_FALSE(gate.Admit(kOnce));
  gate.Arm(kOnce, 3min, TimerGate::Kind::kOnce);
  gate.Disarm(kOnce);
  gate.Disarm(kTick);
  clock.Advance(1h);
  CHECK_FALSE(gate.Admit(kOnce));
  CHECK_FALSE(gate.Admit(kTick));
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
