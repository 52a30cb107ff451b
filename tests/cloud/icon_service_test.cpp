#include "cloud/icon_service.h"

#include <algorithm>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/files.h"
#include "base/handle.h"
#include "base/ini_file.h"
#include "base/ini_text.h"
#include "base/paths.h"
#include "base/text.h"
#include "online_fixture.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

constexpr std::int64_t kDay = 86'400;
constexpr auto kFull = static_cast<std::int64_t>(kMaxIconEntries);

// The index as the profile functions read it, a lookup for each value.
IconIndex ReadThroughProfile(const IniFile& index) {
  IconIndex entries;
  for (const std::wstring& section : index.SectionNames()) {
    const std::int64_t softId = ParseInt64(section);
    if (std::to_wstring(softId) != section || entries.contains(softId)) continue;
    entries[softId] = {.url = index.ReadText(section, L"url"),
                       .qtime = index.ReadInt64(section, L"qtime"),
                       .createtime = index.ReadInt64(section, L"createtime"),
                       .update = index.ReadInt(section, L"update") != 0};
  }
  return entries;
}

std::string IndexEntry(std::int64_t softId, std::int64_t qtime, const std::string& url) {
  return Format("[%lld]\r\ncreatetime=1\r\nqtime=%lld\r\nurl=%s\r\nupdate=0\r\n", softId, qtime,
                url.c_str());
}

// Ids 1 to the limit, fetched longest ago the higher the id.
std::string FullIndex(std::int64_t now) {
  std::string full;
  for (std::int64_t softId = 1; softId <= kFull; ++softId) {
    full += IndexEntry(softId, now - softId, "http://a/b.png");
  }
  return full;
}

struct IconFixture : OnlineFixture {
  IconFixture() { Restart(""); }
  ~IconFixture() { tasks.Stop(); }

  void Restart(const std::string& indexText) {
    WriteTextFile(index.Path(), indexText);
    icons.Init(tasks);
  }

  std::string Offer(const std::string& softId) const {
    return Format(R"({"data":{"a":{"soft_id":%s,"logo":{"48":"%s"}}}})", softId.c_str(),
                  server.Url("/logo.png").c_str());
  }

  static std::wstring Cached(const std::wstring& name) {
    return MakeSuitePath(L"sweeper\\IconCache\\" + name);
  }

  const IniFile index = AnyIniFile(Cached(L"IconData.db"));
  CIconService icons;
};

TEST_CASE("An icon is stale by its age, by a time in the future or by its flag") {
  constexpr std::int64_t kNow = 100 * kDay;
  CHECK_FALSE(IconIndexEntry{.qtime = kNow - 7 * kDay + 1}.NeedsRefresh(kNow, 7));
  CHECK(IconIndexEntry{.qtime = kNow - 7 * kDay}.NeedsRefresh(kNow, 7));
  CHECK(IconIndexEntry{.qtime = kNow + 1}.NeedsRefresh(kNow, 7));
  CHECK_FALSE(IconIndexEntry{}.NeedsRefresh(kNow, 0));
  CHECK(IconIndexEntry{.qtime = kNow, .update = true}.NeedsRefresh(kNow, 0));
}

TEST_CASE("Of a reply's logos the best one counts, when it is a PNG over HTTP with an id") {
  CHECK(ParseIconReply(R"({"errno":"0","data":{
      "a":{"soft_id":1,"logo":{"32":"http://s.png","48":"http://m.png","48_trans":"HTTP://t.PNG"}},
      "b":{"soft_id":2,"logo":{"32":"http://s.png","48":7,"48_trans":""}},
      "c":{"soft_id":3,"logo":{"32":"http://s.png","48":"file://m.png"}},
      "d":{"soft_id":4,"logo":{"48":"http://m.exe"}},
      "e":{"soft_id":"..\\5","logo":{"48":"http://m.png"}},
      "f":{"soft_id":6,"logo":"http://m.png"},
      "g":7}})") == std::vector<IconAddress>{{1, L"HTTP://t.PNG"}, {2, L"http://s.png"}});
  CHECK(ParseIconReply(R"({"errno":"2","data":{"a":{"soft_id":1,"logo":{"32":"http://s.png"}}}})")
            .empty());
  CHECK(ParseIconReply(R"({"data":[{"soft_id":1,"logo":{"32":"http://s.png"}}]})").empty());
}

TEST_CASE("The index read in one pass holds what the profile functions read from it") {
  const std::wstring path = L"C:\\Ini\\IconData.db";
  WriteTextFile(path,
                "url=before any section\r\n"
                "[1]\r\ncreatetime=100\r\nqtime=200\r\nurl=http://a/1.png\r\nupdate=0\r\n"
                "[2]\nURL = \"http://a/2.png\" \nQTime=12abc\nupdate=\"1\"\nupdate=0\n\n"
                "[1]\r\nurl=http://second/1.png\r\nqtime=9\r\n"
                "[ 3 ]\r\n;url=http://comment.png\r\nurl\r\nqtime= -5\r\nupdate=2x\r\n"
                "[4]\rcreatetime=99999999999\rupdate=\r[5]\r\nupdate= 0x1\r\n"
                "[007]\r\nqtime=7\r\n[-8]\r\nqtime=8\r\n[9a]\r\n[]\r\nqtime=1\r\n"
                "[10]\r\nupdate=-1\r\nqtime=+42\r\n[11\r\nqtime=11\r\n[12]x\r\nqtime=12\x1a\r\n");
  const IconIndex profile = ReadThroughProfile(AnyIniFile(path));
  const auto text = IniText::Read(path, kMaxIconIndexBytes, 100);
  REQUIRE(text);
  const IconIndex entries = ParseIconIndex(*text);
  CHECK(entries.size() == 8);
  for (const auto& [softId, entry] : profile) {
    CAPTURE(softId);
    REQUIRE(entries.contains(softId));
    CHECK(entries.at(softId).url == entry.url);
    CHECK(entries.at(softId).qtime == entry.qtime);
    CHECK(entries.at(softId).createtime == entry.createtime);
    CHECK(entries.at(softId).update == entry.update);
  }
  CHECK(entries.size() == profile.size());

  // What the service writes, the profile functions read back whole.
  WriteTextFile(path, FormatIconIndex(entries));
  const IconIndex reread = ReadThroughProfile(AnyIniFile(path));
  CHECK(reread.size() == entries.size());
  for (const auto& [softId, entry] : entries) {
    CAPTURE(softId);
    CHECK(reread.at(softId).url == entry.url);
    CHECK(reread.at(softId).qtime == entry.qtime);
    CHECK(reread.at(softId).createtime == entry.createtime);
    CHECK(reread.at(softId).update == entry.update);
  }
}

TEST_CASE("A full index makes room by the entries fetched longest ago") {
  constexpr std::int64_t kNow = 1'000'000;
  IconIndex entries;
  for (std::int64_t softId = 1; softId <= kFull; ++softId) {
    entries[softId] = {.url = L"http://a/b.png", .qtime = kNow - softId};
  }
  entries[1].qtime = kNow + 1;  // From the future, so as stale as any.
  entries[-1] = {.url = L"http://a/new.png", .qtime = kNow};
  CHECK(TrimIconIndex(entries, kNow) == std::vector<std::int64_t>{1});
  entries[-2] = {.url = L"http://a/newer.png", .qtime = kNow};
  CHECK(TrimIconIndex(entries, kNow) == std::vector<std::int64_t>{kFull});
  CHECK(entries.size() == kMaxIconEntries);
  CHECK(TrimIconIndex(entries, kNow).empty());

  // Long addresses fill the file before the count is reached.
  for (auto& [softId, entry] : entries)
    entry.url = L"http://a/" + std::wstring(400, L'x') + L".png";
  const auto evicted = TrimIconIndex(entries, kNow);
  CHECK(FormatIconIndex(entries).size() <= kMaxIconIndexBytes);
  CHECK(FormatIconIndex(entries).size() > kMaxIconIndexBytes - 500);
  CHECK(evicted.size() == kMaxIconEntries - entries.size());
  CHECK(entries.contains(-2));
  CHECK(evicted.front() == kFull - 1);
  CHECK(std::ranges::min(evicted) > entries.rbegin()->first);
}

TEST_CASE_FIXTURE(IconFixture,
                  "Missing icons are asked for together, and cached across a restart") {
  server.Serve(kIconPath, {Offer("5000000000")});
  server.Serve("/logo.png", {"picture"});
  const Event go;
  PostAction(tasks, [&] { go.Wait(); });
  for (const std::int64_t id : {5'000'000'000LL, 0LL, 8LL, 8LL})
    CHECK(icons.GetIconPath(id) == L"");
  go.Set();
  CHECK(Targets(kIconPath) ==
        std::vector<std::string>{R"(/soft/geticon?info=[[5000000000,"",1],[8,"",1]])"});

  CHECK(ReadTextFile(icons.GetIconPath(5'000'000'000)) == "picture");
  CHECK(index.ReadText(L"5000000000", L"url") == Url("/logo.png"));
  CHECK(index.ReadInt64(L"5000000000", L"createtime") == UnixTime());

  icons.Uninit();
  CHECK(icons.GetIconPath(5'000'000'000) == L"");
  icons.Init(tasks);
  CHECK(icons.GetIconPath(5'000'000'000) == Cached(L"5000000000.png"));
  CHECK(Targets(kIconPath).size() == 1);

  server.Serve("/logo.png", {"new picture"});
  icons.MarkForRefresh(std::vector{5'000'000'000LL, 9LL});
  CHECK(icons.GetIconPath(5'000'000'000) == Cached(L"5000000000.png"));
  AwaitQueuedTasks(tasks);
  CHECK(ReadTextFile(Cached(L"5000000000.png")) == "new picture");
  CHECK(index.ReadInt(L"5000000000", L"update", -1) == 0);
  CHECK(index.SectionNames().size() == 1);
}

TEST_CASE_FIXTURE(IconFixture, "An icon that never came is asked for again after the next reset") {
  const auto ask = [&](std::int64_t id) {
    icons.GetIconPath(id);
    return Targets(kIconPath).size();
  };
  CHECK(ask(1) == 1);
  clock.Advance(5min);
  CHECK(ask(2) == 2);
  CHECK(ask(1) == 2);
  clock.Advance(1ms);
  CHECK(ask(3) == 3);
  CHECK(ask(3) == 3);
  CHECK(ask(1) == 4);
}

TEST_CASE_FIXTURE(IconFixture,
                  "A failed download leaves the cached icon and its entry as they were") {
  const std::string stale = "[7]\r\nqtime=1\r\n";
  WriteTextFile(Cached(L"7.png"), "old");
  server.Serve(kIconPath, {Offer("7")});
  for (const CloudReply& reply : FailingReplies("new", Encoding::kPlain)) {
    if (reply.manner == Manner::kAsGzip) continue;  // A file is stored as it comes.
    Restart(stale);
    server.Serve("/logo.png", reply);
    CHECK(icons.GetIconPath(7) == Cached(L"7.png"));
    AwaitQueuedTasks(tasks);
    CHECK(ReadTextFile(Cached(L"7.png")) == "old");
    CHECK(ReadTextFile(index.Path()) == stale);
  }
  CHECK(Targets("/logo.png").size() == 4);
}

TEST_CASE_FIXTURE(IconFixture, "An index larger than any that the service writes gives way") {
  WriteTextFile(Cached(L"7.png"), "old");
  Restart(Format("[7]\r\nqtime=%lld\r\n", UnixTime()) + std::string(kMaxIconIndexBytes, ';'));
  server.Serve(kIconPath, {Offer("7")});
  server.Serve("/logo.png", {"new"});
  CHECK(icons.GetIconPath(7) == L"");
  AwaitQueuedTasks(tasks);
  CHECK(ReadTextFile(Cached(L"7.png")) == "new");
  CHECK(index.SectionNames() == std::vector<std::wstring>{L"7"});
  CHECK(index.ReadText(L"7", L"url") == Url("/logo.png"));
}

TEST_CASE_FIXTURE(IconFixture,
                  "A new icon in a full index takes the place of the one fetched longest ago") {
  const std::int64_t now = UnixTime();
  const std::string full = FullIndex(now);
  Restart(full);
  WriteTextFile(Cached(L"8000.png"), "oldest");
  WriteTextFile(Cached(L"7998.png"), "kept");
  CHECK(icons.GetIconPath(8000) == Cached(L"8000.png"));

  // Another host adds an entry meanwhile, which stays.
  WriteTextFile(index.Path(), full + IndexEntry(-3, now, "http://other.png"));
  server.Serve(kIconPath, {Offer("-1")});
  server.Serve("/logo.png", {"new"});
  CHECK(icons.GetIconPath(-1) == L"");
  AwaitQueuedTasks(tasks);

  const IconIndex stored = ReadThroughProfile(index);
  CHECK(stored.size() == kMaxIconEntries);
  CHECK(stored.contains(-1));
  CHECK(stored.contains(-3));
  CHECK_FALSE(stored.contains(8000));
  CHECK_FALSE(stored.contains(7999));
  CHECK(stored.contains(7998));
  CHECK_FALSE(FileExists(Cached(L"8000.png")));
  CHECK(ReadTextFile(Cached(L"7998.png")) == "kept");
  CHECK(ReadTextFile(Cached(L"-1.png")) == "new");
  CHECK(icons.GetIconPath(-3) == Cached(L"-3.png"));
  CHECK(icons.GetIconPath(8000) == L"");
}

TEST_CASE_FIXTURE(IconFixture, "An index that another process holds open is left as it was") {
  const std::string text = IndexEntry(7, 1, "http://a/7.png");
  Restart(text);
  server.Serve(kIconPath, {Offer("8")});
  server.Serve("/logo.png", {"new"});
  {
    const UniqueHandle held{
        CreateFileW(index.Path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
    REQUIRE(held);
    icons.GetIconPath(8);
    AwaitQueuedTasks(tasks);
  }
  CHECK(ReadTextFile(index.Path()) == text);
  CHECK(icons.GetIconPath(8) == Cached(L"8.png"));
}

TEST_CASE_FIXTURE(IconFixture, "While the index cannot be written, it stays as full as the file") {
  Restart(FullIndex(UnixTime()));
  WriteTextFile(Cached(L"8000.png"), "oldest");
  server.Serve("/logo.png", {"new"});
  const UniqueHandle held{
      CreateFileW(index.Path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
  REQUIRE(held);
  for (const std::int64_t softId : {-1, -2}) {
    server.Serve(kIconPath, {Offer(std::to_string(softId))});
    icons.GetIconPath(softId);
    AwaitQueuedTasks(tasks);
  }

  CHECK(icons.GetIconPath(-1) == Cached(L"-1.png"));
  CHECK(icons.GetIconPath(-2) == Cached(L"-2.png"));
  CHECK(icons.GetIconPath(7998) == Cached(L"7998.png"));
  CHECK(icons.GetIconPath(7999) == L"");
  CHECK(icons.GetIconPath(8000) == L"");
  // Its icon stays, since the file still names it.
  CHECK(ReadTextFile(Cached(L"8000.png")) == "oldest");
}

TEST_CASE_FIXTURE(IconFixture, "Sections of the index that are no numbers are ignored") {
  Restart("[7\\..\\..\\x]\r\nqtime=1\r\n[8a]\r\nqtime=1\r\n");
  CHECK(icons.GetIconPath(7) == L"");
  CHECK(icons.GetIconPath(8) == L"");
}

}  // namespace
}  // namespace kelozipto::test
