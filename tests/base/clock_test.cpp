#include "base/clock.h"

#include <windows.h>

#include <atomic>
#include <vector>

#include <doctest/doctest.h>

#include "base/event.h"
#include "base/system_facts.h"
#include "base/thread.h"
#include "base/window.h"
#include "support/test_clock.h"
#include "support/waiting.h"

namespace kelozipto::test {
namespace {

TEST_CASE("Elapsed time is right across the wrap of the tick count") {
  TestClock clock{Tick{0xFFFFFF00}};
  clock.SetUnixTime(1'000'000'000);
  const Tick before = Tick::Now();
  clock.Advance(2s);
  CHECK(Tick::Now().Count() < before.Count());
  CHECK(before.Elapsed() == 2s);
  CHECK(UnixTime() == 1'000'000'002);
}

TEST_CASE("The uptime is the system's, in full, also where the tick count has only 32 bits") {
  const ULONGLONG before = GetTickCount64();
  const Milliseconds uptime = Uptime();
  CHECK(Milliseconds{before} <= uptime);
  CHECK(uptime <= Milliseconds{GetTickCount64()});

  // The boot time is the system's, which need not be the tick count's start under every host, but
  // it lies before this process began.
  FILETIME created;
  FILETIME unused[3];
  REQUIRE(GetProcessTimes(GetCurrentProcess(), &created, &unused[0], &unused[1], &unused[2]));
  const Milliseconds sinceCreation{(SystemFileTime() - ToUint64(created)) /
                                   kFileTimeUnitsPerMillisecond};
  const auto sinceBoot = UptimeFromBootTime();
  REQUIRE(sinceBoot);
  CHECK(*sinceBoot >= sinceCreation);
  CHECK(*sinceBoot < std::chrono::days{365});
}

TEST_CASE("Dates convert to seconds, and to whole days toward zero") {
  CHECK(FileTimeToUnixTime(116444736000000000) == 0);
  CHECK(FileTimeToUnixTime(116444735990000000) == -1);
  CHECK(FileTimeToSeconds(29'999'999) == 2);

  const SYSTEMTIME noon{2024, 2, 0, 28, 12, 0, 0, 0};
  const SYSTEMTIME almostTwoDaysOn{2024, 3, 0, 1, 11, 59, 59, 0};
  CHECK(DaysBetween(noon, almostTwoDaysOn) == 1);
  CHECK(DaysBetween(almostTwoDaysOn, noon) == -1);
}

TEST_CASE("A wait names the first signalled handle, and a limit in the past does not block") {
  const Event never;
  const Event once{Event::kAutoReset};
  once.Set();
  CHECK(WaitForAny({never.Handle(), once.Handle()}, kForever) == 1u);
  CHECK_FALSE(WaitForAny({never.Handle(), once.Handle()}, -1ms));
  CHECK_FALSE(WaitFor(nullptr, kForever));
}

TEST_CASE("Advancing the clock ends a wait exactly at its limit") {
  TestClock clock;
  const Event never;
  std::atomic<bool> timedOut = false;
  Thread waiter;
  REQUIRE(waiter.Start([&] { timedOut = !never.Wait(10min); }));
  REQUIRE(clock.AwaitWaiter(10min));

  clock.Advance(10min - 1ms);
  CHECK(clock.AwaitWaiter(10min));
  CHECK_FALSE(waiter.Start([] {}));
  clock.Advance(1ms);
  CHECK(waiter.Join(kPatience));
  CHECK(timedOut);
}

TEST_CASE("Advancing the clock fires timers in order, each at its own moment") {
  TestClock clock{Tick{0}};
  std::vector<DWORD> moments;
  MessageWindow window;
  REQUIRE(window.Create(L"Timers", [&](UINT message, WPARAM id, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_TIMER) return std::nullopt;
    moments.push_back(Tick::Now().Count());
    if (id == 1) StopTimer(window.Handle(), id);
    return 0;
  }));
  StartTimer(window.Handle(), 1, 150ms);
  StartTimer(window.Handle(), 2, 100ms);

  clock.Advance(350ms);
  CHECK(moments == std::vector<DWORD>{100, 150, 200, 300});
  CHECK(Tick::Now().Count() == 350);
}

}  // namespace
}  // namespace kelozipto::test
