#include "cloud/icon_service.h"

#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/ini_file.h"
#include "base/paths.h"
#include "online_fixture.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

constexpr std::int64_t kDay = 86'400;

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
  Restart(Format("[7]\r\nqtime=%lld\r\n", UnixTime()) + std::string(512 << 10, ';'));
  server.Serve(kIconPath, {Offer("7")});
  server.Serve("/logo.png", {"new"});
  CHECK(icons.GetIconPath(7) == L"");
  AwaitQueuedTasks(tasks);
  CHECK(ReadTextFile(Cached(L"7.png")) == "new");
  CHECK(index.SectionNames() == std::vector<std::wstring>{L"7"});
  CHECK(index.ReadText(L"7", L"url") == Url("/logo.png"));
}

TEST_CASE_FIXTURE(IconFixture, "Sections of the index that are no numbers are ignored") {
  Restart("[7\\..\\..\\x]\r\nqtime=1\r\n[8a]\r\nqtime=1\r\n");
  CHECK(icons.GetIconPath(7) == L"");
  CHECK(icons.GetIconPath(8) == L"");
}

}  // namespace
}  // namespace kelozipto::test
