// What the cloud has the tray do, through the built DLL in a host that bears the tray's name.
#include <windows.h>

#include <doctest/doctest.h>

#include "base/settings.h"
#include "base/text.h"
#include "monitor/boot_records.h"
#include "suite/vault_database.h"
#include "support/siblings.h"
#include "support/text_files.h"
#include "system/cloud_fixture.h"

namespace kelozipto::test {
namespace {

struct SlowBootFixture : CloudFixture {
  // The last boot took 75 s, the one before it 50 s.
  SlowBootFixture() {
    const DWORD mask = CurrentSettings().bootTimeMask;
    WriteTextFile(BootDatabasePath(), "");
    REQUIRE(
        VaultDatabase::Open(BootDatabasePath())
            ->ReadRows(Format("create table BootRecord (bootkey, btime, newborn, rmflag);"
                              "insert into BootRecord values ('2', %lu, 'a', 0), ('1', %lu, '', 0)",
                              75'000 ^ mask, 50'000 ^ mask)));
    Configure(R"({"display": {"@self": {"attributes": {"boottime_min": "60"}}}})");
  }

  // A report is a task that publishes the event, then one that opens the channel and one that
  // writes it.
  void AwaitReport() const {
    for (int task = 0; task < 3; ++task) AwaitTasks();
  }
};

TEST_CASE_FIXTURE(SlowBootFixture, "a slow boot is not reported while the configuration is off") {
  FireTimer(TimerId::kSlowBootReport, kSlowBootReportDelay);
  AwaitReport();
  CHECK(ReadChannelEvents().empty());
}

TEST_CASE_FIXTURE(SlowBootFixture, "a slow boot reaches the channel once the configuration asks") {
  Configure(R"({"display": {"@self": {"attributes": {"enabled": "1", "boottime_diff": "20"}}}})");
  FireTimer(TimerId::kSlowBootReport, kSlowBootReportDelay);
  REQUIRE(WaitUntil([] { return !ReadChannelEvents().empty(); }));
  // The timer fires once.
  FireTimer(TimerId::kSlowBootReport, kSlowBootReportDelay);
  AwaitReport();
  auto events = ReadChannelEvents();
  REQUIRE(events.size() == 1);
  std::erase_if(events[0], [](const auto& pair) { return pair.first == L"gpu"; });
  CHECK(events[0] == ChannelEvent{{L"type", L"LowBoot"},
                                  {L"stime", L"75"},
                                  {L"interval", L"25"},
                                  {L"new", L"1"},
                                  {L"guid", L"618FBC66-CE56-4adb-96DB-3E9D2665626E"}});
}

}  // namespace
}  // namespace kelozipto::test
