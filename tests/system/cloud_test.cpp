// The configuration, events, icons, beacons and the two watches, through the built DLL.
#include <windows.h>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/bytes.h"
#include "base/clock.h"
#include "base/com.h"
#include "base/file_version.h"
#include "base/files.h"
#include "base/handle.h"
#include "base/ini_file.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/registry.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/window.h"
#include "cloud/json_text.h"
#include "host/standin_host.h"
#include "model/provider_records.h"
#include "model/suite_windows.h"
#include "monitor/boot_records.h"
#include "suite/machine_id.h"
#include "support/cloud_server.h"
#include "support/every_config_section.h"
#include "support/sample_program.h"
#include "support/siblings.h"
#include "support/start_info.h"
#include "support/text_files.h"
#include "support/white_list_file.h"
#include "system/cloud_fixture.h"
#include "system/copy_data_sender_process.h"
#include "system/held_host_process.h"
#include "system/listing_host.h"
#include "system/manager_window.h"
#include "system/stranger_process.h"

namespace kelozipto::test {
namespace {

using namespace std::string_literals;

std::optional<DWORD> Stored(const wchar_t* name, const wchar_t* key = kNetmonKey) {
  return RegistryKey::Open(HKEY_LOCAL_MACHINE, key).ReadDword(name);
}

std::wstring WhiteListPath() { return MakeModulePath(L"cloudwhitefile.dat"); }

// In place before the host starts.
struct StoredWhiteList {
  StoredWhiteList() { WriteTextFile(WhiteListPath(), stored); }

  const std::string stored = WhiteListOf("1", "old.exe");
};

struct WhiteListFixture : StoredWhiteList, CloudFixture {
  void Offer(const std::string& file) {
    Configure(Format(R"({"perfcloudconfchg": {"@self": {"value": "3"}},
                         "perfcloudconfval": {"@self": {"value": "%s"}}})",
                     file.c_str()));
  }
};

void ForgetLastEvent() {
  RegistryKey::Create(HKEY_LOCAL_MACHINE, kNetmonKey).WriteQword(L"threq_tm", 0);
}

TEST_CASE_FIXTURE(CloudFixture, "the deferred start fetches a configuration that takes effect") {
  const SampleProgram toolbar{L"toolbar.exe"};
  Rate(L"toolbar.exe", R"(name="Old name" adv="3")");
  host.ScanUntil(1);
  WriteTextFile(MakeSuitePath(L"deepscan\\verdicts\\hardware.xml"), "<js><level>2</level></js>");
  host.GameModeChanged(1);
  // Its flood of timer messages comes long before the deferred start is due.
  const Stranger stranger;
  AwaitTasks();
  CHECK(server.Requests(kConfigPath).empty());

  Configure(kEveryConfigSection);
  CHECK(server.Requests(kConfigPath).at(0).content == "/JS/perfconfig/");
  CHECK(Stored(L"scfgversion") == 5u);
  CHECK(Stored(L"icoversion") == 6u);
  CHECK(Stored(L"pdhdelay") == 15u);
  CHECK(ReadTextFile(WhiteListPath()) == WhiteListOf("2", "new.exe"));
  CHECK_MESSAGE(server.Requests(kEventPath).empty(), "events were off when the mode changed");

  server.Serve(kEventPath, {Format(R"({"cmd_path":"%%Zodazuvo%%\\Appvault\\Patchbell.exe",)"
                                   R"("cmd_args":"/offer","succ_url":"%s"})",
                                   server.Url("/started").c_str()),
                            Encoding::kEvent2});
  host.GameModeChanged(0);
  CHECK(AwaitEvent(Operation::kOff)["kind_watch"].asInt() == 4);
  server.WaitForRequests("/started");
  REQUIRE(WaitUntil([] { return !ReadSiblingLog(kPatchbellLog).empty(); }));
  CHECK(ReadSiblingLog(kPatchbellLog)[0] == L"\"c:\\suite\\appvault\\patchbell.exe\" /offer");

  host.EduModeChanged(1);
  AwaitTasks();
  CHECK_MESSAGE(server.Requests(kEventPath).size() == 1, "the span is not over");

  // A later configuration has the hardware reported and the verdict forgotten, which shows only in
  // a new process: a running one keeps its rule.
  toolbar.End();
  Rate(L"toolbar.exe", R"(name="New name" adv="3")");
  Configure(R"({"jscache": {"@self": {"version": 6, "value": "*\\toolbar.*"}},
                "perfcloudconfchg": {"@self": {"attributes": {"hardwareday": "1"}}}})");
  CHECK(Stored(L"machinelevel", L"SOFTWARE\\ZodaZuvo\\stat") == 2u);
  const SampleProgram restarted{L"toolbar.exe"};
  CHECK(host.ScanUntil(1)->programs[0].description == L"New name"s);
}

TEST_CASE_FIXTURE(WhiteListFixture, "a newer white list replaces the stored one only if it loads") {
  for (const std::string& offered :
       {std::string{"garbage"}, std::string{}, WhiteListFile("<CloudWhiteList version='3'>")}) {
    Offer(offered);
    CHECK(ReadTextFile(WhiteListPath()) == stored);
  }
  const std::string newer = WhiteListOf("3", "new.exe");
  Offer(newer);
  CHECK(ReadTextFile(WhiteListPath()) == newer);
  host.Scan();
}

TEST_CASE_FIXTURE(CloudFixture, "a program's start and exit are reported, after its rule's delay") {
  Configure(R"({"galaxy": {"@self": {"attributes": {"switch": "1"}}}})");
  Rate(L"game.exe", R"(name="Game" adv="1" operation="3" delay="1" runproc="GAME.exe|other.exe")");
  StandinHost tray;
  host.InitTrayInterface(&tray);

  const SampleProgram game{L"game.exe"};
  const HostedProcess notice{game.Pid(), 0, game.Path(), game.CommandLine()};
  tray.NotifyStart(notice);
  const Json::Value started = AwaitEvent(Operation::kOn);
  CHECK(started["name"].asString() == "Game");
  CHECK(started["btsp"].asInt() == 1);
  CHECK(WriteJson(started["runproc"]) == R"(["game.exe"])");

  ForgetLastEvent();
  game.End();
  tray.NotifyExit(notice);
  const Json::Value ended = AwaitEvent(Operation::kOff);
  CHECK(ended["fver"].asString() == "1.2.3.4");
  CHECK(WriteJson(ended["runproc"]) == "[]");
}

TEST_CASE_FIXTURE(CloudFixture, "the icon of a scanned program is fetched once, and then shown") {
  server.Serve(kIconPath, {Format(R"({"data":{"77":{"soft_id":77,"logo":{"48":"%s"}}}})",
                                  server.Url("/logo.png").c_str())});
  server.Serve("/logo.png", {"picture"});
  Rate(L"toolbar.exe", R"(name="Toolbar" adv="3" softid="77")");
  const SampleProgram toolbar{L"toolbar.exe"};
  host.ScanUntil(1);
  AwaitTasks();
  host.Scan();

  const ComPtr<IOptmItem> item{host.GetOptmProcess(toolbar.Pid())};
  REQUIRE(item);
  CHECK(item->GetIconPath() == MakeSuitePath(L"sweeper\\IconCache\\77.png"));
  CHECK(ReadTextFile(item->GetIconPath()) == "picture");
  AwaitTasks();
  const auto queries = server.Requests(kIconPath);
  REQUIRE(queries.size() == 1);
  CHECK(queries[0].target == R"(/soft/geticon?info=[[77,"",1]])");
}

TEST_CASE_FIXTURE(CloudFixture, "icons that two hosts store at once are both kept in the index") {
  const auto offer = [&](int softId) {
    server.Serve(kIconPath, {Format(R"({"data":{"%d":{"soft_id":%d,"logo":{"48":"%s"}}}})", softId,
                                    softId, server.Url("/logo.png").c_str())});
  };
  const IniFile index = AnyIniFile(MakeSuitePath(L"sweeper\\IconCache\\IconData.db"));
  server.Serve("/logo.png", {"picture"});
  offer(1);
  Rate(L"first.exe", R"(name="First" adv="3" softid="1")");
  const SampleProgram first{L"first.exe"};
  const HeldHost other{{L"IconData.db"}};

  // The other host has read the index and holds its replacement back, while this one stores an
  // icon of its own.
  offer(2);
  Rate(L"second.exe", R"(name="Second" adv="3" softid="2")");
  const SampleProgram second{L"second.exe"};
  host.ScanUntil(2);
  REQUIRE(WaitUntil([] { return FileExists(MakeSuitePath(L"sweeper\\IconCache\\2.png")); }));
  // Were the writers not in order, this host would replace the index now, and the other's
  // replacement would then drop what it wrote.
  static_cast<void>(WaitUntil([&] { return !index.ReadText(L"2", L"url").empty(); }, 1s));
  other.GoAhead();
  CHECK(other.WaitForExit() == 0u);
  AwaitTasks();
  CHECK(index.SectionNames() == std::vector<std::wstring>{L"1", L"2"});
}

TEST_CASE("the host's own requests need no manager, but their beacons do") {
  const CloudServer server;
  server.Serve("/file", {"hello", Encoding::kGzip, Manner::kAsGzip});
  server.Serve("/empty", {""});
  server.Serve(kConfigPath,
               {R"({"errno":0,"data":{"FD":{"luckyBag":{"skin":{"@self":{)"
                R"("value":"online","attributes":{"cabVersion":"12","cabUrl":"u"}}}}}}})",
                Encoding::kWrapped});
  const auto askForBoth = [&](const LoadedLibrary& library) {
    FdGrayInfoBlock info{};
    CHECK(library.QueryFDGrayInfo("skin", ToTimeout(kPatience), &info));
    CHECK(Format("%d %lu %s", info.online, info.cabVersion, info.cabUrl) == "1 12 u");
    CHECK(Get(library, server.Url("/file")) == "hello\0"s);
  };
  askForBoth(LoadedLibrary{});

  const ListingHost host;
  askForBoth(host);
  CHECK_FALSE(Get(host, server.Url("/empty")));
  server.WaitForRequests(kStatPath, 3);
  host.TerminateZipto();
  askForBoth(host);

  const std::wstring version = ReplaceAll(FormatFileVersion(kLibraryPath).value(), L".", L"%2c");
  std::multiset<std::string> expected;
  for (const char* figures : {"k1=2&k2=0", "k1=1&k2=0", "k1=1&k2=10010"}) {
    expected.insert(Format("/stat?mid=%ls&type=1200&%s&k3=%ls", GetMachineId().c_str(), figures,
                           version.c_str()));
  }
  std::multiset<std::string> sent;
  for (const CloudRequest& beacon : server.Requests(kStatPath)) sent.insert(beacon.target);
  CHECK(sent == expected);
}

TEST_CASE("listed and watched programs are announced to the message service and the host") {
  const CloudServer server;
  const auto list = [&](const char* names) {
    const auto key = RegistryKey::Create(HKEY_CURRENT_USER, L"SOFTWARE\\KeloAppvault\\message");
    key.WriteDword(L"game_mode", 1);
    key.WriteBinary(L"exe_event", AsBytes(server.Encode(Encoding::kExeEvent, names)));
  };
  list(R"({"open":["GAME.exe"]})");
  const RecordingWindow messageService{kPushTipWindowClass, kPushTipWindowTitle};
  const RecordingWindow watcher;
  ListingHost host;
  StandinHost tray;
  host.InitTrayInterface(&tray);
  host.ResetExeStartInfo(watcher.Handle());
  for (const StartInfo& info : {StartInfo{L"/other.exe", L"No such product", L"", L"other"},
                                StartInfo{L"PROGRAMS/game", L"", L"", L"play"}}) {
    host.AddExeStartInfo(&info);
  }

  const HostedProcess other{0xFFFF0, 0, InstallSample(L"other.exe"), L""};
  const HostedProcess game{0xFFFF4, 0, InstallSample(L"game.exe"), L""};
  tray.NotifyStart(other);
  tray.NotifyStart(game);
  const ReceivedMessage watched = watcher.WaitForCount(1)[0];
  CHECK(watched.code == 0x720);
  CHECK(WideTextIn(watched.data) == L"play");

  list(R"({"close":["other.exe"]})");
  SendCopyData(FindManagerWindow(), static_cast<ULONG_PTR>(CopyDataCode::kReloadExeEvents), {},
               SMTO_NORMAL, kPatience);
  tray.NotifyStart(game);
  tray.NotifyExit(other);
  messageService.WaitForCount(2);
  host.GameModeChanged(1);
  host.GameModeChanged(0);
  std::wstring notices;
  for (const ReceivedMessage& notice : messageService.Received()) {
    notices += Format(L"%lX %s;", notice.code, WideTextIn(notice.data).c_str());
  }
  CHECK(notices == L"50434F50 game.exe;5043434C other.exe;47414D45 ;");
}

TEST_CASE("lists too long to hold, written by another program, leave the earlier ones in force") {
  const CloudServer server;
  const auto value = [&](const std::string& names) {
    return server.Encode(Encoding::kExeEvent, names);
  };
  RegistryKey::Create(HKEY_CURRENT_USER, L"SOFTWARE\\KeloAppvault\\message")
      .WriteBinary(L"exe_event", AsBytes(value(R"({"open":["game.exe"]})")));
  RecordingWindow messageService{kPushTipWindowClass, kPushTipWindowTitle};
  ListingHost host;
  StandinHost tray;
  host.InitTrayInterface(&tray);
  const HostedProcess other{0xFFFF0, 0, InstallSample(L"other.exe"), L""};
  const HostedProcess game{0xFFFF4, 0, InstallSample(L"game.exe"), L""};

  // Well-formed, and so long that its names would be searched at each start and end of a program.
  std::string longList = R"({"open":["other.exe")";
  while (longList.size() < 256 * kKiB) longList += R"(,"another program.exe")";
  longList += "]}";
  const std::wstring file = L"C:\\Lists\\exe_event.bin";
  const struct {
    std::string names;
    const wchar_t* announced;
  } cases[] = {{longList, L"game.exe"}, {R"({"open":["other.exe"]})", L"other.exe"}};
  for (const auto& [names, announced] : cases) {
    WriteTextFile(file, value(names));
    REQUIRE(CopyDataSender{file}.WaitForExit() == 0u);
    messageService.Clear();
    tray.NotifyStart(other);
    tray.NotifyStart(game);
    CHECK(WideTextIn(messageService.WaitForCount(1)[0].data) == announced);
    CHECK(host.Scan() != nullptr);
  }
}

}  // namespace
}  // namespace kelozipto::test
