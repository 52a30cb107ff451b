#include "cloud/event_requests.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <doctest/doctest.h>
#include <shlwapi.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/scope_exit.h"
#include "base/settings.h"
#include "base/shared_section.h"
#include "cloud/event_command.h"
#include "cloud/http_request.h"
#include "cloud/json_text.h"
#include "cloud/request_cipher.h"
#include "online_fixture.h"
#include "support/siblings.h"
#include "support/text_files.h"
#include "support/verdict_fixture.h"

namespace kelozipto::test {
namespace {

const EventRequestRecord kGameModeOn{EventRequestKind::kGameMode, 3};

EventRequestRecord ProgramEnd(const RuleRecord& rule) {
  return {.rule = std::make_shared<RuleRecord>(rule)};
}

EventRequestRecord ProgramStart(const RuleRecord& rule) {
  return {EventRequestKind::kProgram, 1, {}, {}, std::make_shared<RuleRecord>(rule)};
}

struct EventFixture : OnlineFixture {
  EventFixture() {
    SetUtilityValue("");
    queue.Init(tasks, processes);
  }
  ~EventFixture() { tasks.Stop(); }

  static void SetUtilityValue(const std::string& value) {
    WriteTextFile(MakeSuitePath(L"Rozodazi.ini"), "[util]\r\nvalue=" + value);
  }

  // Twice, for the task that a request's task queues.
  std::vector<CloudRequest> Sent() {
    AwaitQueuedTasks(tasks);
    AwaitQueuedTasks(tasks);
    return server.Requests(kEventPath);
  }

  // What the server decrypted, without the members that depend on the machine.
  Json::Value Send(const EventRequestRecord& record) {
    queue.QueueRequest(record);
    Json::Value event = ReadJson(Sent().back().content);
    CHECK(event["osver"].asString().size() >= 3);
    CHECK(event["cdfs"].asUInt() > 0);
    CHECK(event["lowpc"].isInt());
    for (const char* name : {"osver", "cdfs", "lowpc"}) event.removeMember(name);
    return event;
  }

  std::string Command(const std::string& path, const std::string& arguments) const {
    return Format(R"({"cmd_path":"%s","cmd_args":%s,"succ_url":"%s"})", path.c_str(),
                  arguments.c_str(), server.Url("/started").c_str());
  }

  ListedProcesses processes;
  CEventRequestQueue queue;
};

TEST_CASE_FIXTURE(EventFixture, "A mode event arrives encrypted and signed") {
  CHECK(WriteJson(Send(kGameModeOn)) ==
        R"({"btsp":0,"delay":0,"kind_watch":4,"operation":1,"watch_type":2})");
  CHECK(WriteJson(Send({EventRequestKind::kEduMode, 0})) ==
        R"({"btsp":0,"delay":0,"kind_watch":2,"operation":2,"watch_type":2})");
  CHECK(Sent().at(0).target.starts_with(
      Format("/api/bowl/hit?m2=%ls&mid=%ls&rand=", GetSecondaryMachineId().c_str(),
             GetMachineId().c_str())));
}

TEST_CASE_FIXTURE(EventFixture,
                  "A program event describes the program and what its rule asks about") {
  const SampleProgram program{L"B.exe"};
  processes.Add(program);
  Tell(CCloudVerdictCache::Instance(), L"C:\\known\\c.exe", Reply(L"Known"));
  CCloudVerdictCache::Instance().SetSoftIdKey(5'000'000'000, L"key");
  const RuleRecord rule{.name = L"游戏",
                        .groupname = L"games",
                        .runproc = L"A.exe||B.EXE",
                        .existproc = L"C.exe|b.exe",
                        .existsoft = L"0|7|5000000000",
                        .softid = 0x1'0000'0002};

  Json::Value event = Send({EventRequestKind::kProgram, 1, program.Identity(), program.Path(),
                            std::make_shared<RuleRecord>(rule)});
  const auto localOffset = FileTimeToUnixTime(LocalFileTime()) - UnixTime();
  CHECK(ParseInt64(event["launch_time"].asString()) ==
        FileTimeToUnixTime(program.Identity().creationTime) + localOffset);
  event.removeMember("launch_time");
  CHECK(WriteJson(event) ==
        R"({"btsp":1,"delay":0,"existproc":["c.exe"],"existsoft":["5000000000"],"fver":"1.2.3.4",)"
        R"("groupname":"games","name":"游戏","operation":1,"runproc":["b.exe"],"softid":2,)"
        R"("watch_type":1})");

  const ProcessIdentity earlierOwner{program.Pid(), program.Identity().creationTime - 1};
  CHECK(WriteJson(Send({.process = earlierOwner})) ==
        R"({"btsp":0,"delay":0,"fver":"","operation":2,"watch_type":1})");

  CHECK(WriteJson(Send(ProgramEnd({.runproc = L"a.exe", .existproc = L"|"}))) ==
        R"({"btsp":0,"delay":0,"fver":"","operation":2,"runproc":[],"watch_type":1})");
}

TEST_CASE_FIXTURE(EventFixture,
                  "What the user is doing comes from the utility value or the section") {
  const auto section = SharedSection::Create(L"KeloxGameModeMapping", 20);
  REQUIRE(section);
  const struct {
    const char* value;
    DWORD header[4];
    int kind;
  } cases[] = {{"2", {}, 4},
               {"16", {}, 3},
               {"1", {20, 0, 0, 1}, 1},
               {"5", {20, 0, 0, 1}, 2},
               {"5", {19, 0, 0, 1}, 0},
               {"", {20, 0, 0, 1}, 0}};
  for (const auto& [value, header, kind] : cases) {
    SetUtilityValue(value);
    std::memcpy(section->View().data(), header, sizeof header);
    CHECK(Send(ProgramEnd({}))["kind_in"].asInt() == kind);
  }
}

TEST_CASE_FIXTURE(EventFixture,
                  "Requests need the switch and keep their span, also when they fail") {
  queue.QueueRequestIfDue(kGameModeOn);
  CHECK(Sent().empty());
  queue.requestSwitch = true;
  queue.QueueRequestIfDue(kGameModeOn);
  CHECK(Sent().size() == 1);

  const std::int64_t sent = UnixTime();
  clock.SetUnixTime(sent + 240 * 60 - 1);
  CHECK_FALSE(queue.IsRequestDue());
  clock.SetUnixTime(sent + 240 * 60);
  CHECK(queue.IsRequestDue());
  // The clock was set back.
  clock.SetUnixTime(sent - 1);
  CHECK(queue.IsRequestDue());
}

TEST_CASE_FIXTURE(EventFixture,
                  "Delayed requests leave one at a time once their delay has passed") {
  queue.QueueRequest(ProgramEnd({.name = L"late", .delay = 31}));
  queue.QueueRequest(ProgramEnd({.name = L"first", .delay = 30}));
  queue.QueueRequest(ProgramEnd({.name = L"second", .delay = 30}));
  const auto dispatch = [&] {
    queue.DispatchDelayed();
    std::string names;
    for (const CloudRequest& sent : Sent())
      names += ReadJson(sent.content)["name"].asString() + ';';
    return names;
  };
  clock.Advance(30s - 1ms);
  CHECK(dispatch() == "");
  clock.Advance(1ms);
  CHECK(dispatch() == "first;");
  CHECK(dispatch() == "first;second;");
  CHECK(dispatch() == "first;second;");
}

TEST_CASE_FIXTURE(EventFixture,
                  "A program that starts and ends often waits in one record a moment") {
  for (int start = 0; start < 1000; ++start) {
    queue.QueueRequest(ProgramStart({.name = L"busy", .delay = 30}));
    queue.QueueRequest(ProgramEnd({.name = L"busy", .delay = 30}));
  }
  // Longer than the tick count measures before it comes round.
  constexpr int kSlowDelaySeconds = 60 * 24 * 60 * 60;
  queue.QueueRequest(ProgramEnd({.name = L"slow", .delay = kSlowDelaySeconds}));
  const auto dispatch = [&](int times) {
    for (int time = 0; time < times; ++time) queue.DispatchDelayed();
    return Sent();
  };
  clock.Advance(30s);
  const auto sent = dispatch(3);
  REQUIRE(sent.size() == 2);
  CHECK(ReadJson(sent[0].content)["operation"] == 1);
  CHECK(ReadJson(sent[1].content)["operation"] == 2);

  clock.Advance(std::chrono::seconds{kSlowDelaySeconds} - 30s - 1ms);
  CHECK(dispatch(2).size() == 2);
  clock.Advance(1ms);
  const Json::Value slow = ReadJson(dispatch(2).at(2).content);
  CHECK(slow["name"] == "slow");
  CHECK(slow["delay"] == kSlowDelaySeconds);
  CHECK(Sent().size() == 3);
}

TEST_CASE_FIXTURE(EventFixture, "A full waiting list refuses the newest until records leave") {
  const auto name = [](std::size_t number) { return L"program " + std::to_wstring(number); };
  const std::size_t full = CEventRequestQueue::kMaxWaitingRecords;
  for (std::size_t number = 0; number <= full; ++number) {
    queue.QueueRequest(ProgramEnd({.name = name(number), .delay = 30}));
  }
  clock.Advance(30s);
  for (std::size_t number = 0; number <= full; ++number) queue.DispatchDelayed();
  const auto sent = Sent();
  REQUIRE(sent.size() == full);
  CHECK(ReadJson(sent.front().content)["name"] == "program 0");
  CHECK(ReadJson(sent.back().content)["name"] == CStringToUtf8(name(full - 1)));

  queue.QueueRequest(ProgramEnd({.name = name(full), .delay = 30}));
  clock.Advance(30s);
  queue.DispatchDelayed();
  CHECK(ReadJson(Sent().at(full).content)["name"] == CStringToUtf8(name(full)));
}

TEST_CASE_FIXTURE(EventFixture, "Events that meet a held-up queue are sent as the span allows") {
  server.Serve("/held", {.manner = Manner::kNothing});
  queue.requestSwitch = true;
  const auto names = [](const std::vector<CloudRequest>& sent) {
    std::vector<std::string> named;
    for (const CloudRequest& request : sent)
      named.push_back(ReadJson(request.content)["name"].asString());
    return named;
  };
  // Each round holds the queue up, as a request to a silent server does, while 100 events come.
  const auto duringStall = [&](std::size_t round, const auto& produce) {
    const auto released = std::make_shared<CancelFlag>(false);
    PostAction(tasks, [url = Url("/held"), released] {
      CHttpRequest request{url};
      request.SetCancelFlag(*released);
      request.FetchText();
    });
    server.WaitForRequests("/held", round);
    for (int number = 0; number < 100; ++number) produce(number);
    *released = true;
    return Sent();
  };
  const auto program = [&](int number) {
    queue.QueueRequestIfDue(ProgramEnd({.name = L"p" + std::to_wstring(number)}));
  };

  CHECK(names(duringStall(1, [&](int number) {
          if (number % 2 == 0) queue.QueueRequestIfDue(kGameModeOn);
          program(number);
        })) == std::vector<std::string>{""});
  clock.SetUnixTime(UnixTime() + 240 * 60);
  CHECK(names(duringStall(2, program)) == std::vector<std::string>{"", "p0"});

  queue.spanMinutes = 0;
  const auto sent = names(duringStall(3, program));
  REQUIRE(sent.size() == 2 + CEventRequestQueue::kMaxQueuedRequests);
  CHECK(sent[2] == "p0");
  CHECK(sent.back() == "p" + std::to_string(CEventRequestQueue::kMaxQueuedRequests - 1));
}

TEST_CASE_FIXTURE(EventFixture, "The span holds while the registry cannot keep its start") {
  // Below a volatile key, no lasting one can be made.
  constexpr wchar_t kSuiteKey[] = L"SOFTWARE\\ZodaZuvo";
  SHDeleteKeyW(HKEY_LOCAL_MACHINE, kSuiteKey);
  HKEY suite = nullptr;
  REQUIRE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSuiteKey, 0, nullptr, REG_OPTION_VOLATILE,
                          KEY_ALL_ACCESS, nullptr, &suite, nullptr) == ERROR_SUCCESS);
  RegCloseKey(suite);
  const ScopeExit lasting{[&] { SHDeleteKeyW(HKEY_LOCAL_MACHINE, kSuiteKey); }};

  queue.requestSwitch = true;
  queue.QueueRequestIfDue(kGameModeOn);
  REQUIRE(Sent().size() == 1);
  REQUIRE(ReadLastRequestTime() == 0);
  queue.QueueRequestIfDue(kGameModeOn);
  CHECK(Sent().size() == 1);
  clock.SetUnixTime(UnixTime() + 240 * 60);
  CHECK(queue.IsRequestDue());
}

TEST_CASE_FIXTURE(EventFixture,
                  "A reply of each type starts a suite program and calls the success URL") {
  const struct {
    Encoding type;
    std::string command;
    std::wstring arguments;
  } cases[] = {
      {Encoding::kEvent0, Command("Appvault/Patchbell.exe", R"("/A b")"), L" /A b"},
      {Encoding::kEvent1, Command(R"(%ZODAZUVO%\\Appvault\\Patchbell.exe)", R"(["x",2])"), L" x 2"},
      {Encoding::kEvent2, Command(R"(C:\\Suite\\netmon\\..\\Appvault\\Patchbell.exe)", "null"),
       L""}};
  std::size_t count = 0;
  for (const auto& [type, command, arguments] : cases) {
    server.Serve(kEventPath, {command, type});
    queue.QueueRequest(kGameModeOn);
    server.WaitForRequests("/started", ++count);
    REQUIRE(WaitUntil([&] { return ReadSiblingLog(kPatchbellLog).size() == count; }));
    CHECK(ReadSiblingLog(kPatchbellLog).back() ==
          L"\"c:\\suite\\appvault\\patchbell.exe\"" + arguments);
  }
}

TEST_CASE_FIXTURE(EventFixture,
                  "No success is reported for what was not, or must not be, started") {
  InstallSample(L"outside.exe");
  WriteTextFile(MakeSuitePath(L"broken.exe"), "no program");
  auto replies = FailingReplies(Command("Appvault/Patchbell.exe", "null"), Encoding::kEvent0);
  for (const std::string& command :
       {Command("../Programs/outside.exe", "null"), Command("missing.exe", "null"),
        Command("Appvault/Patchbell", "null"), Command("broken.exe", "null"),
        Command("Appvault/Patchbell.exe", '"' + std::string(1024, 'a') + '"')}) {
    replies.push_back({command, Encoding::kEvent0});
  }
  for (const CloudReply& reply : replies) {
    server.Serve(kEventPath, reply);
    Send(kGameModeOn);
    CHECK(server.Requests("/started").empty());
  }
}

TEST_CASE_FIXTURE(EventFixture, "The stop cancels a request to a silent server") {
  server.Serve(kEventPath, {.manner = Manner::kNothing});
  queue.QueueRequest(kGameModeOn);
  server.WaitForRequests(kEventPath);
  CHECK(tasks.Stop());
}

TEST_CASE("A command's path must end up under the suite root") {
  SetEnvironmentVariableW(L"TOOLS", L"C:\\Suite\\Tools");
  for (const wchar_t* path : {L"Tools\\A.exe", L"\\tools\\a.exe", L"%zodazuvo%/x/../tools/a.exe",
                              L"%TOOLS%\\a.exe", L"c:\\SUITE\\tools\\a.exe. "}) {
    CHECK(ResolveSuiteProgram(path, L"C:\\Suite") == L"c:\\suite\\tools\\a.exe");
  }
  for (const wchar_t* path :
       {L"..\\a.exe", L"x/../../a.exe", L"%Zodazuvo%Evil\\a.exe", L"C:\\Suite2\\a.exe",
        L"C:\\Suite\\..\\a.exe", L"%windir%\\notepad.exe", L"\\\\?\\C:\\Suite\\..\\a.exe", L"",
        L"x/.../a.exe", L"....\\a.exe"}) {
    CHECK(ResolveSuiteProgram(path, L"C:\\Suite") == std::nullopt);
  }
}

TEST_CASE_FIXTURE(EventFixture, "A reply that does not check gives no command") {
  const std::string& key = CurrentSettings().rsaModulusHex;
  const std::string command = Command("a.exe", '"' + std::string(100, 'a') + '"');
  const auto signedText = [&](const std::string& text) {
    return ReadJson(server.Encode(Encoding::kEvent1, text))["data"].asString();
  };
  const auto gives = [&](Encoding type, const char* member, const Json::Value& value) {
    Json::Value reply = ReadJson(server.Encode(type, command));
    reply[member] = value;
    return ParseEventReply(WriteJson(reply), key).has_value();
  };

  CHECK(gives(Encoding::kEvent1, "type", "1"));
  CHECK(gives(Encoding::kEvent0, "type", Json::arrayValue));
  CHECK_FALSE(gives(Encoding::kEvent0, "type", 5));
  CHECK_FALSE(gives(Encoding::kEvent0, "type", 1));
  CHECK_FALSE(gives(Encoding::kEvent0, "errno", 2));
  CHECK_FALSE(gives(Encoding::kEvent1, "data", signedText(command) + "|&|"));
  CHECK_FALSE(gives(Encoding::kEvent1, "data", *EncryptRequestText(command, key)));
  CHECK_FALSE(gives(Encoding::kEvent2, "data", "YWJj"));
  CHECK_FALSE(gives(Encoding::kEvent2, "t_str", signedText(R"({"key":"YQ==","iv":"YQ=="})")));
}

TEST_CASE_FIXTURE(EventFixture, "A request has a block for each 117 bytes, different each time") {
  const auto encrypt = [](std::size_t size) {
    return EncryptRequestText(std::string(size, 'x'), CurrentSettings().rsaModulusHex).value();
  };
  CHECK(encrypt(0) == "");
  CHECK(encrypt(117).size() == 172);
  CHECK(encrypt(118).size() == 172 + 3 + 172);
  CHECK(encrypt(1) != encrypt(1));
}

}  // namespace
}  // namespace kelozipto::test
