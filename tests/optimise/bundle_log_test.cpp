#include "optimise/bundle_log.h"

#include <windows.h>

#include <string>
#include <utility>

#include <doctest/doctest.h>

#include "base/handle.h"
#include "base/registry.h"
#include "monitor/load_watch.h"
#include "support/siblings.h"
#include "support/test_clock.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

struct BundleFixture {
  BundleFixture() {
    key.DeleteValue(L"Session");
    key.DeleteValue(L"hbs");
  }

  const RegistryKey key = RegistryKey::Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ZodaZuvo\\clean");
  TestClock clock;
  CLoadWatch settings;
  CBundleLog log{settings};
};

void SetLastAccess(const std::wstring& path, std::int64_t unixTime) {
  const UniqueHandle file{
      CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
  const FILETIME time = ToFileTime(kUnixEpochFileTime + unixTime * kFileTimeUnitsPerSecond);
  REQUIRE(SetFileTime(file.Get(), nullptr, &time, nullptr));
}

TEST_CASE("A log entry without a usable software id is no bundle") {
  for (const wchar_t* text :
       {L"", L"x|Bundle:1|", L"x|Bundle:42", L"x|Bundle:|SB:7|", L"x|SB:no|", L"x|bundle:5|"}) {
    CAPTURE(std::wstring{text});
    CHECK_FALSE(ParseBundleEntry(1, text).has_value());
  }
}

TEST_CASE_FIXTURE(BundleFixture, "The log adds to the restored and the stamped records") {
  key.WriteText(L"hbs", L"5|100|AB|cd;6|200||x;;junk;8|300|old|texts;");
  WriteHipsLog(
      "500 x|Bundle:12345678901|SBS:abc|SBSN:def|\n"
      "400 x|Bundle:12345678901|SBS:second|SBSN:entry|\n"
      "600 x|SB:77|SBS:unclosed\n"
      "700 x|SB:8|SBS:new|SBSN:texts|\n");
  clock.SetUnixTime(1000);
  CHECK_FALSE(log.Update(0));
  CHECK_FALSE(log.Update(1));
  CHECK(log.Update(9));

  REQUIRE(log.Load());
  CHECK(key.ReadText(L"hbs") ==
        L"5|100|ab|cd;8|700|old|texts;9|1000||;77|600||;12345678901|500|abc|def;");
  const auto session = key.ReadDword(L"Session");
  CHECK(session.value_or(0) != 0);

  WriteHipsLog("800 x|SB:10|\n");
  CHECK(log.Load());
  CHECK_FALSE(log.HasBundle(10));

  clock.Advance(1min);
  CBundleLog nextRun{settings};
  CHECK(nextRun.Load());
  CHECK(nextRun.HasBundle(10));
  CHECK(nextRun.HasBundle(12345678901));
  CHECK(key.ReadDword(L"Session") == session);
}

TEST_CASE_FIXTURE(BundleFixture, "The registry is left alone without a log or a session reader") {
  key.WriteText(L"hbs", L"5|100|ab|cd;");
  WriteHipsLog("600 x|SB:77|\n");
  const MissingSibling library{L"ipc\\HipsLog.dll"};
  library.ReplaceWithVersion({1, 0, 0, 1030});
  {
    const MissingSibling data{L"ipc\\galaxy2.dat"};
    CHECK_FALSE(log.Load());
  }
  CHECK(log.Load());
  CHECK(log.HasBundle(77));
  CHECK_FALSE(log.HasBundle(5));
  CHECK(key.ReadText(L"hbs") == L"5|100|ab|cd;");
}

TEST_CASE_FIXTURE(BundleFixture, "Records as long as the library writes are restored, no longer") {
  // Each record's two texts come from one entry of the log.
  const std::wstring text(1000, L'x');
  const auto last = static_cast<std::int64_t>(CBundleLog::kMaxRecords) + 1;
  BundleRecords full;
  for (std::int64_t softId = 2; softId <= last; ++softId) full[softId] = {softId, text, text};
  const std::wstring saved = FormatBundleRecords(full);
  std::wstring tooLong = saved;
  tooLong.resize(CBundleLog::kMaxSavedBytes / sizeof(wchar_t), L';');
  WriteHipsLog("600 x|SB:1000000|\n");
  for (const auto& [stored, restored] : {std::pair{saved, true}, {tooLong, false}}) {
    key.WriteText(L"hbs", stored);
    CBundleLog run{settings};
    REQUIRE(run.Load());
    CHECK(run.HasBundle(last) == restored);
    CHECK(run.HasBundle(1000000));
  }
  CHECK(key.ReadText(L"hbs", CBundleLog::kMaxSavedBytes) == L"1000000|600||;");
}

TEST_CASE_FIXTURE(BundleFixture, "A value of short records as long as may be keeps the latest") {
  // Some 8.4 MB of records such as 1000000|6|a|b; installed at one of a few times, and a few
  // records of earlier ids installed later. Most share the time of the earliest that are kept, so
  // the ids decide between them.
  constexpr std::int64_t kFirstId = 1'000'000;
  constexpr std::int64_t kShortRecords = 300'000;
  constexpr std::int64_t kTimes = 7;
  constexpr std::int64_t kLatestOfThem = kTimes - 1;
  constexpr std::int64_t kInstalledLater = 100;
  constexpr std::int64_t kLoggedId = 77;
  constexpr std::int64_t kLoggedTime = 2000;
  BundleRecords stored;
  BundleRecords kept{{kLoggedId, {kLoggedTime}}};
  for (std::int64_t softId = 2; softId < 10; ++softId) {
    stored[softId] = kept[softId] = {kInstalledLater, L"a", L"b"};
  }
  for (std::int64_t softId = kFirstId; softId < kFirstId + kShortRecords; ++softId) {
    stored[softId] = {softId % kTimes, L"a", L"b"};
  }
  // The logged installation comes after the trim, and takes the place of the earliest kept.
  for (std::int64_t softId = kFirstId + kShortRecords - 1; kept.size() < CBundleLog::kMaxRecords;
       --softId) {
    if (softId % kTimes == kLatestOfThem) kept[softId] = stored[softId];
  }
  const std::wstring saved = FormatBundleRecords(stored);
  REQUIRE(saved.size() < CBundleLog::kMaxSavedBytes / sizeof(wchar_t));
  key.WriteText(L"hbs", saved);
  WriteHipsLog(std::to_string(kLoggedTime) + " x|SB:" + std::to_string(kLoggedId) + "|\n");

  const Tick start{GetTickCount()};
  REQUIRE(log.Load());
  MESSAGE(stored.size(), " stored records loaded and trimmed in ",
          (Tick{GetTickCount()} - start).count(), " ms");
  // Compared whole, but not shown: the text is long.
  const bool keepsTheLatest =
      key.ReadText(L"hbs", CBundleLog::kMaxSavedBytes) == FormatBundleRecords(kept);
  CHECK(keepsTheLatest);
}

TEST_CASE_FIXTURE(BundleFixture, "A bundle is recent for an hour, unless the program is used") {
  const std::wstring path = L"C:\\Programs\\bundled.exe";
  WriteTextFile(path, "x");
  const std::int64_t installed = UnixTime();
  log.Update(9);
  CHECK_FALSE(log.IsRecentBundle({}, 9));

  clock.Advance(3599s);
  CHECK(log.IsRecentBundle({}, 9));
  CHECK_FALSE(log.IsRecentBundle({}, 10));
  SetLastAccess(path, installed + 600);
  CHECK(log.IsRecentBundle(path, 9));
  SetLastAccess(path, installed + 601);
  CHECK_FALSE(log.IsRecentBundle(path, 9));

  clock.Advance(1s);
  CHECK_FALSE(log.IsRecentBundle({}, 9));
}

}  // namespace
}  // namespace kelozipto::test
