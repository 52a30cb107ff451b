#include "cloud/lucky_bag.h"

#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "online_fixture.h"

namespace kelozipto::test {
namespace {

std::string ItemReply(const std::string& error, const std::string& value,
                      const std::string& version, const std::string& url) {
  return Format(R"({%s"data":{"FD":{"luckyBag":{"skin":{"@self":{"value":%s,)"
                R"("attributes":{"cabVersion":%s,"cabUrl":"%s"}}}}}}})",
                error.c_str(), value.c_str(), version.c_str(), url.c_str());
}

std::string OnlineReply(const std::string& url) {
  return ItemReply(R"("errno":0,)", R"("OnLine")", R"("12")", url);
}

struct LuckyBagFixture : OnlineFixture {
  // The block as "online version url".
  std::string Query(const char* name = "skin", DWORD timeoutMs = 60'000) {
    FdGrayInfoBlock info{"old", 99, 5};
    CHECK(RunFdGrayQuery(name, timeoutMs, &info, &tasks));
    return Format("%d %lu %s", info.online, info.cabVersion, FieldText(info.cabUrl).c_str());
  }
};

TEST_CASE("An item is online only with a version and an address, in a reply without an error") {
  const struct {
    std::string reply;
    bool online;
  } cases[] = {{ItemReply(R"("errno":"x",)", R"("online")", R"("1")", "u"), true},
               {ItemReply(R"("errno":3,)", R"("online")", R"("1")", "u"), false},
               {ItemReply("", R"("online")", R"("1")", "u"), false},
               {ItemReply(R"("errno":0,)", R"("offline")", R"("1")", "u"), false},
               {ItemReply(R"("errno":0,)", "1", R"("1")", "u"), false},
               {ItemReply(R"("errno":0,)", R"("online")", R"("0")", "u"), false},
               {ItemReply(R"("errno":0,)", R"("online")", "1", "u"), false},
               {OnlineReply(""), false}};
  for (const auto& [reply, online] : cases) {
    CHECK(ParseFdGrayReply(reply, "skin").has_value() == online);
  }
}

TEST_CASE_FIXTURE(LuckyBagFixture, "The lucky-bag query fills the block from a signed request") {
  server.Serve(kConfigPath, {OnlineReply("http://a/b.cab"), Encoding::kWrapped});
  CHECK(Query() == "1 12 http://a/b.cab");
  const CloudRequest request = server.Requests(kConfigPath).at(0);
  CHECK(request.target == Format("/client/query2?format=json&m=%ls&t=%lu&s=fudai",
                                 GetMachineId().c_str(), Tick::Now().Count()));
  CHECK(request.content == "/FD/luckyBag/skin");
  CHECK(Beacons() == std::vector{Beacon1200(2, 0)});

  CHECK(Query("another") == "0 99 old");
  server.Serve(kConfigPath, {"{", Encoding::kWrapped});
  CHECK(Query() == "0 99 old");
  server.Serve(kConfigPath, {OnlineReply(std::string(600, 'u')), Encoding::kWrapped});
  CHECK(Query() == "1 12 " + std::string(510, 'u'));
}

TEST_CASE_FIXTURE(LuckyBagFixture, "A failed transfer reads as online without a package") {
  server.Serve(kConfigPath, {.manner = Manner::kNothing});
  CHECK(Query("skin", 200) == "1 0 ");
  CHECK(Beacons() == std::vector{Beacon1200(2, 28)});

  for (const CloudReply& reply : FailingReplies(OnlineReply("u"), Encoding::kWrapped)) {
    server.Serve(kConfigPath, reply);
    CHECK(Query() == "1 0 ");
  }
}

TEST_CASE_FIXTURE(LuckyBagFixture, "Without a name or a block nothing is sent") {
  FdGrayInfoBlock info{};
  CHECK_FALSE(RunFdGrayQuery(nullptr, 1000, &info, &tasks));
  CHECK_FALSE(RunFdGrayQuery("skin", 1000, nullptr, &tasks));
  CHECK(Query("") == "5 99 old");
  CHECK(Targets(kConfigPath).empty());
  CHECK(Targets(kStatPath).empty());
}

}  // namespace
}  // namespace kelozipto::test
