// When the manager asks for its configuration. It is linked in, so that its clock can be advanced.
#include <windows.h>

#include <cstddef>

#include <doctest/doctest.h>

#include "frame/manager.h"
#include "kelozipto/kelozipto.h"
#include "monitor/load_doubles.h"
#include "support/cloud_server.h"
#include "support/test_clock.h"

namespace kelozipto::test {
namespace {

struct ConfigScheduleFixture {
  ConfigScheduleFixture() {
    InitZipto();
    REQUIRE(WaitUntil([&] {
      return clock.TimerPeriod(Manager().Window(), static_cast<UINT_PTR>(TimerId::kDeferredStart))
          .has_value();
    }));
    // A day of ticks would take too long.
    clock.StopTimer(Manager().Window(), static_cast<UINT_PTR>(TimerId::kTick));
  }
  ~ConfigScheduleFixture() { TerminateZipto(); }

  static CZiptoManager& Manager() { return *CZiptoManager::Instance(); }

  // With the ticks of a minute, a second apart, the last of which does the minute's work at `when`
  // (counted from the start).
  std::size_t QueriesBy(Milliseconds when) {
    // The minute's work comes with the 59th tick, and every 60th after it.
    const int ticks = ticksSent_ == 0 ? 59 : 60;
    clock.Advance(when - ticks * 1s - now_);
    for (int tick = 0; tick < ticks; ++tick) {
      clock.Advance(1s);
      SendMessageW(Manager().Window(), WM_TIMER, static_cast<WPARAM>(TimerId::kTick), 0);
    }
    ticksSent_ += ticks;
    now_ = when;
    AwaitQueuedTasks(Manager().Tasks());
    return server.Requests(kConfigPath).size();
  }

  const CloudServer server;
  TestClock clock{Tick{0} - 12h};  // The tick count wraps on the first day.

 private:
  int ticksSent_ = 0;
  Milliseconds now_{};
};

TEST_CASE_FIXTURE(
    ConfigScheduleFixture,
    "the configuration is asked for after three minutes and then daily, come what may") {
  // The deferred start asks at three minutes; the minute's work then asks a day after that.
  CHECK(QueriesBy(3min - 1ms) == 0);
  CHECK(QueriesBy(4min) == 1);

  server.ServeConfig(R"({"smartcalc": {"@self": {"attributes": {"avgcount": "20"}}}})");
  CHECK(QueriesBy(24h + 3min - 1ms) == 1);
  CHECK(QueriesBy(24h + 4min) == 2);
  CHECK(Manager().Load().historyLength == 20);
  CHECK(QueriesBy(48h + 4min - 1ms) == 2);
  CHECK(QueriesBy(48h + 5min) == 3);
}

TEST_CASE_FIXTURE(ConfigScheduleFixture, "the stop cancels a query to a silent server") {
  server.Serve(kConfigPath, {.manner = Manner::kNothing});
  clock.Advance(3min);
  server.WaitForRequests(kConfigPath);
  TerminateZipto();
  // Left alone, the query would hold the queue's thread for two minutes.
  CHECK(Manager().Tasks().Stop());
}

}  // namespace
}  // namespace kelozipto::test
