/*
 * Follows a boot time from the scrambled text of a database row to the event that reports a slow
 * boot. The first two cases take the parsing and the judgement by themselves. The last writes a
 * real database and runs the whole task over it, with a sink that keeps the events for comparison.
 */
#include "monitor/boot_records.h"

#include <vector>

#include <doctest/doctest.h>

#include "base/settings.h"
#include "base/text.h"
#include "monitor/display_adapters.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

TEST_CASE("a row's boot time is unscrambled and capped, and a row without one is dropped") {
  // The mask's top bit makes the scrambled number too large for a signed int, so the same time can
  // be stored as 2147559646 or as -2147407650; both must be read.
  constexpr DWORD kMask = 0x8000'0001;
  // Times are in milliseconds and come out in whole seconds: 75'999 gives 75, and 400'000 is
  // capped at 299. The mask itself unscrambles to 0, which counts as no time.
  const std::pair<std::string, std::optional<DWORD>> cases[] = {
      {std::to_string(75'999 ^ kMask), 75},
      {std::to_string(static_cast<int>(75'999 ^ kMask)), 75},
      {std::to_string(400'000 ^ kMask), 299},
      {std::to_string(kMask), std::nullopt},
      {"0", std::nullopt},
      {"soon", std::nullopt}};
  for (const auto& [text, seconds] : cases) {
    const auto record = ParseBootRecord({{"other", "1"}, {"BTime", text}}, kMask);
    CHECK((record ? std::optional{record->btime} : std::nullopt) == seconds);
  }
  CHECK_FALSE(ParseBootRecord({{"newborn", "a"}}, kMask));
}

TEST_CASE("a boot is slow by its increase first, and else by its length") {
  // The thresholds are length, then increase, and reaching one is enough: 70 after 50 is an
  // increase of 20. At 60 after 50 the increase falls short, so the length decides and the
  // increase is given as 0. A threshold of 0 switches its check off, and a single record has no
  // increase. The comma at the end of "a,b," adds no name.
  const struct {
    std::vector<BootRecordEntry> records;
    BootThresholds thresholds;
    std::optional<SlowBoot> slow;
  } cases[] = {{{{70, "a,b,c"}, {50}}, {55, 20}, SlowBoot{70, 20, 3}},
               {{{60, "a,b,"}, {50}}, {60, 20}, SlowBoot{60, 0, 2}},
               {{{60}, {50}}, {61, 11}, std::nullopt},
               {{{50}, {90}}, {0, 1}, std::nullopt},
               {{{90}}, {0, 1}, std::nullopt},
               {{{90}}, {1, 0}, SlowBoot{90, 0, 0}},
               {{}, {1, 1}, std::nullopt}};
  for (const auto& test : cases) CHECK(FindSlowBoot(test.records, test.thresholds) == test.slow);
}

struct RecordingSink final : IEventSink {
  void PublishEvent(SuiteEvent event) override { events.push_back(std::move(event)); }

  std::vector<SuiteEvent> events;
};

std::vector<SuiteEvent> RunCheck(BootThresholds thresholds) {
  RecordingSink sink;
  CReportDisplayTask{thresholds, sink}.Run();
  return sink.events;
}

TEST_CASE("a slow boot in the software manager's database gives its event") {
  CHECK(RunCheck({1, 1}).empty());
  WriteTextFile(BootDatabasePath(), "");
  CHECK(RunCheck({1, 1}).empty());

  const DWORD mask = CurrentSettings().bootTimeMask;
  // The rows are out of order on purpose. By key, the flagged '4' is passed over and '3' is
  // compared with '2', which gives 75 - 50 = 25; in the order of insertion it would be compared
  // with '1'.
  REQUIRE(VaultDatabase::Open(BootDatabasePath())
              ->ReadRows(Format("create table BootRecord (bootkey, btime, newborn, rmflag);"
                                "insert into BootRecord values ('3', %lu, 'a,b', 0),"
                                "('1', %lu, '', 0), ('4', %lu, '', 1), ('2', %lu, null, 0)",
                                75'000 ^ mask, 10'000 ^ mask, 200'000 ^ mask, 50'000 ^ mask)));
  SuiteEvent event{{L"type", L"LowBoot"},
                   {L"stime", L"75"},
                   {L"interval", L"25"},
                   {L"gpu", Join(GetDisplayAdapterNames(), L"-")},
                   {L"new", L"2"}};
  CHECK(RunCheck({0, 20}) == std::vector<SuiteEvent>{event});
  // An event that is due to the length alone has no interval, so that entry goes.
  event.erase(event.begin() + 2);
  CHECK(RunCheck({55, 26}) == std::vector<SuiteEvent>{event});
  CHECK(RunCheck({76, 26}).empty());
}

}  // namespace
}  // namespace kelozipto::test
