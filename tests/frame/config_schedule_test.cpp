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

  // With one minute's ticks at the end of the span.
  std::size_t QueriesAfter(Milliseconds span) {
    clock.Advance(span);
    for (int tick = 0; tick < 60; ++tick) {
      SendMessageW(Manager().Window(), WM_TIMER, static_cast<WPARAM>(TimerId::kTick), 0);
    }
    AwaitQueuedTasks(Manager().Tasks());
    return server.Requests(kConfigPath).size();
  }

  const CloudServer server;
  TestClock clock{Tick{0} - 12h};  // The tick count wraps on the first day.
};

TEST_CASE_FIXTURE(
    ConfigScheduleFixture,
    "the configuration is asked for after three minutes and then daily, come what may") {
  CHECK(QueriesAfter(3min - 1ms) == 0);
  CHECK(QueriesAfter(1ms) == 1);

  server.ServeConfig(R"({"smartcalc": {"@self": {"attributes": {"avgcount": "20"}}}})");
  CHECK(QueriesAfter(24h - 1ms) == 1);
  CHECK(QueriesAfter(1ms) == 2);
  CHECK(Manager().Load().historyLength == 20);
  CHECK(QueriesAfter(23h) == 2);
  CHECK(QueriesAfter(1h) == 3);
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
