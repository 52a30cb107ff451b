#include "cloud/perf_config.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/files.h"
#include "base/ini_file.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "online_fixture.h"
#include "support/every_config_section.h"
#include "support/text_files.h"
#include "support/verdict_fixture.h"
#include "support/white_list_file.h"

namespace kelozipto::test {
namespace {

constexpr wchar_t kOldProgram[] = L"C:\\old\\a.exe";
constexpr wchar_t kOtherProgram[] = L"C:\\other\\b.exe";
constexpr wchar_t kLateProgram[] = L"C:\\old\\c.exe";
constexpr char kPurgeOfVersion5[] =
    R"({"jscache": {"@self": {"version": 5, "value": "*\\old\\*"}}})";
const std::string kOldWhiteList = WhiteListOf("1", "old.exe");

// What the next start finds in the white list's file.
std::wstring StoredWhiteList() {
  CCloudWhiteList list;
  list.Load();
  const wchar_t* const names[] = {L"old.exe", L"new.exe"};
  std::wstring found = list.GetVersion();
  for (const wchar_t* name : names) {
    if (list.IsProcessWhite(name)) found += std::wstring{L" "} + name;
  }
  return found;
}

struct ConfigFixture : OnlineFixture, IEngineSettings {
  ConfigFixture() {
    WriteTextFile(whiteListPath, kOldWhiteList);
    REQUIRE(whiteList.Load());
    WriteTextFile(iconIndex.Path(), "[77]\r\nupdate=0\r\n");
    icons.Init(tasks);
    Tell(verdicts, kOldProgram, Reply(L"Old"));
    Tell(verdicts, kOtherProgram, Reply(L"Other"));
  }
  ~ConfigFixture() { tasks.Stop(); }

  void SetMulprocLimit(DWORD instances) override { engineCalls += Format("limit %lu;", instances); }
  void SetResidueScansProcesses(bool on) override { engineCalls += Format("processes %d;", on); }
  void SetResidueScansServices(bool on) override { engineCalls += Format("services %d;", on); }
  void LoadCleanConfig() override { engineCalls += "browsers;"; }

  void Post(QueryForm form = QueryForm::kQuery2) {
    tasks.PostTask(
        std::make_unique<CPerfCacheCfg>(ConfigTargets{watch, cpu, load, windows, boot, whiteList,
                                                      *this, verdicts, icons, eventRequests},
                                        form));
  }

  void Query() {
    Post();
    AwaitQueuedTasks(tasks);
  }

  void Query(const std::string& sections) {
    server.ServeConfig(sections);
    Query();
  }

  static std::optional<DWORD> Stored(const wchar_t* name) {
    return RegistryKey::Open(HKEY_LOCAL_MACHINE, kNetmonKey).ReadDword(name);
  }

  void CheckUntouched() {
    CHECK(engineCalls == "");
    CHECK(watch.cpuMax == 30);
    CHECK(NameIn(Ask(verdicts, kOldProgram)) == L"Old");
    CHECK(ReadTextFile(whiteListPath) == kOldWhiteList);
    CHECK_FALSE(RegistryKey::Open(HKEY_LOCAL_MACHINE, kNetmonKey));
  }

  const std::wstring whiteListPath = MakeModulePath(L"cloudwhitefile.dat");
  const IniFile iconIndex = AnyIniFile(MakeSuitePath(L"sweeper\\IconCache\\IconData.db"));
  std::string engineCalls;
  ListedProcesses processes;
  RecordedEvents events;
  CLoadWatch watch;
  CProcCpuMonitor cpu{watch, processes, events};
  CDiskIoMonitor disk{watch};
  CPdhLoad counters{tasks, disk};
  LoadFigures load{cpu, disk, counters};
  CWndResponseManager windows{watch};
  BootReportSettings boot;
  CCloudWhiteList whiteList;
  CCloudVerdictCache verdicts;
  CIconService icons;
  CEventRequestQueue eventRequests;
};

using Figures = std::vector<DWORD>;

TEST_CASE_FIXTURE(ConfigFixture, "Every section of the configuration reaches what it tunes") {
  windows.Start();
  Query(kEveryConfigSection);

  const CloudRequest request = server.Requests(kConfigPath).at(0);
  CHECK(request.target == Format("/client/query2?format=json&m=%ls&t=%lu", GetMachineId().c_str(),
                                 Tick::Now().Count()));
  CHECK(request.content == "/JS/perfconfig/");

  CHECK(engineCalls == "limit 8;processes 0;services 1;browsers;");
  CHECK(Figures{cpu.cpuThreshold, cpu.samplingEnabled} == Figures{40, 0});
  CHECK(Figures{watch.lowSlowTime, watch.highSlowTime, watch.showSlowTime, watch.maxSlowTime} ==
        Figures{1, 2, 3, 4});
  CHECK(clock.AwaitWaiter(12'345ms));
  CHECK(Figures{watch.cpuMin, watch.cpuMed, watch.cpuMax} == Figures{1, 2, 3});
  CHECK(Figures{watch.ioMin, watch.ioMed, watch.ioMax} == Figures{4 * kMiB, 5 * kMiB, 6 * kMiB});
  CHECK(watch.residualAfter == 120'000);
  CHECK(GetPdhDelay() == 15s);
  CHECK(Figures{load.ioMax, load.memMax, load.cpuMax, load.netMax, load.historyLength} ==
        Figures{11, 12, 13, 14, 20});
  load.SampleMemory({.percent = 60});
  CHECK(load.ComputeLoadScore() == 60);
  CHECK(Figures{eventRequests.spanMinutes, eventRequests.requestSwitch} == Figures{30, 1});
  CHECK(Figures{boot.enabled, boot.boottime_min, boot.boottime_diff} == Figures{1, 50, 20});
  CHECK(StoredWhiteList() == L"2 new.exe");
  CHECK(Stored(L"hdinfupday") == MAXDWORD);
  CHECK(icons.expiryDays == 9);
  CHECK(iconIndex.ReadInt(L"77", L"update") == 1);

  CHECK(NameIn(Ask(verdicts, kOldProgram)) == L"");
  CHECK_FALSE(Ask(verdicts, kOtherProgram).needsRefresh);
  clock.SetUnixTime(UnixTime() + 4 * 86'400);
  CHECK(Ask(verdicts, kOtherProgram).needsRefresh);
}

TEST_CASE_FIXTURE(ConfigFixture, "The older form of the query is signed but not compressed") {
  server.ServeConfig(R"({"galaxy": {"@self": {"attributes": {"span": "30"}}}})", kOlderConfigPath);
  Post(QueryForm::kQuery);
  CHECK(Targets(kOlderConfigPath) ==
        std::vector{Format("/client/query?format=json&m=%ls", GetMachineId().c_str())});
  CHECK(eventRequests.spanMinutes == 30);
}

TEST_CASE_FIXTURE(ConfigFixture, "A purge and an icon refresh happen once for each version") {
  Query(kEveryConfigSection);
  CHECK(Stored(L"scfgversion") == 5u);
  CHECK(Stored(L"icoversion") == 6u);

  Tell(verdicts, kOldProgram, Reply(L"Old"));
  iconIndex.WriteInt(L"77", L"update", 0);
  Query();
  CHECK(NameIn(Ask(verdicts, kOldProgram)) == L"Old");
  CHECK(iconIndex.ReadInt(L"77", L"update") == 0);

  Query(R"({"jscache": {"@self": {"version": 4}}})");
  CHECK(NameIn(Ask(verdicts, kOldProgram)) == L"Old");
  CHECK(Stored(L"scfgversion") == 4u);
}

TEST_CASE_FIXTURE(ConfigFixture,
                  "Another host's purge is done here once, for what was stored by then") {
  // Another process purged when the fixture's answers were stored, and this one learned on.
  const std::int64_t purgeTime = UnixTime();
  clock.Advance(1s);
  Tell(verdicts, kLateProgram, Reply(L"Late"));
  const RegistryKey stored = RegistryKey::Create(HKEY_LOCAL_MACHINE, kNetmonKey);
  REQUIRE(stored.WriteQword(L"scfgtime", static_cast<std::uint64_t>(purgeTime)));
  REQUIRE(stored.WriteDword(L"scfgtimeversion", 5));
  REQUIRE(stored.WriteDword(L"scfgversion", 5));

  Query(kPurgeOfVersion5);
  CHECK(NameIn(Ask(verdicts, kOldProgram)) == L"");
  CHECK(NameIn(Ask(verdicts, kLateProgram)) == L"Late");
  CHECK(NameIn(Ask(verdicts, kOtherProgram)) == L"Other");
  CHECK(stored.ReadQword(L"scfgtime") == static_cast<std::uint64_t>(purgeTime));

  clock.SetUnixTime(purgeTime);
  Tell(verdicts, kOldProgram, Reply(L"Old"));
  Query();
  CHECK(NameIn(Ask(verdicts, kOldProgram)) == L"Old");
}

TEST_CASE_FIXTURE(ConfigFixture,
                  "The host that purges for a new version stores the time of its purge") {
  clock.Advance(1h);
  Query(kPurgeOfVersion5);
  CHECK(NameIn(Ask(verdicts, kOldProgram)) == L"");
  const RegistryKey stored = RegistryKey::Open(HKEY_LOCAL_MACHINE, kNetmonKey);
  CHECK(stored.ReadQword(L"scfgtime") == static_cast<std::uint64_t>(UnixTime()));
  CHECK(stored.ReadDword(L"scfgtimeversion") == 5u);
  CHECK(stored.ReadDword(L"scfgversion") == 5u);
}

TEST_CASE_FIXTURE(ConfigFixture, "A version stored without a time of its purge purges nothing") {
  struct Case {
    const char* name;
    DWORD version;
    std::function<void(const RegistryKey&)> writeTime;
  };
  const Case cases[] = {
      {"by an older library", 6, [](const RegistryKey&) {}},
      {"as a DWORD", 7,
       [](const RegistryKey& key) {
         key.WriteDword(L"scfgtime", MAXDWORD);
         key.WriteDword(L"scfgtimeversion", 7);
       }},
      {"for an earlier version", 8,
       [](const RegistryKey& key) {
         key.WriteQword(L"scfgtime", static_cast<std::uint64_t>(UnixTime() + 1));
         key.WriteDword(L"scfgtimeversion", 7);
       }},
  };
  for (const Case& written : cases) {
    CAPTURE(written.name);
    const RegistryKey stored = RegistryKey::Create(HKEY_LOCAL_MACHINE, kNetmonKey);
    written.writeTime(stored);
    REQUIRE(stored.WriteDword(L"scfgversion", written.version));
    Query(Format(R"({"jscache": {"@self": {"version": %lu, "value": "*\\old\\*"}}})",
                 written.version));
    CHECK(NameIn(Ask(verdicts, kOldProgram)) == L"Old");
    CHECK(stored.ReadDword(L"scfgversion") == written.version);
  }
}

TEST_CASE_FIXTURE(ConfigFixture, "A value of the wrong type skips only its own key") {
  Query(R"({"slowwnd": [], "residue": {"@self": "x"},
    "perflevel": {"@self": {"attributes": {"cpu_max": 3, "cpu_med": "2", "cpu_min": {}}}},
    "reportlog": {"@self": {"attributes": {"reportpercent": 100, "reportmincpu": "40",
        "reportmulproc": "8", "cpucalc": "0"}}},
    "perfcloudconfchg": {"@self": {"value": "2"}}, "perfcloudconfval": {"@self": {"value": 7}}})");
  CHECK(Figures{watch.cpuMin, watch.cpuMed} == Figures{10, 2});
  CHECK(Figures{cpu.cpuThreshold, cpu.samplingEnabled} == Figures{101, 0});
  CheckUntouched();

  Query(R"({"perfcloudconfval": {"@self": {"value": "a list without a version"}}})");
  CheckUntouched();
}

TEST_CASE_FIXTURE(ConfigFixture, "A newer white list replaces the file only when it would load") {
  for (const std::string& value :
       {std::string{"garbage"}, std::string{}, WhiteListFile("<CloudWhiteList version='3'>"),
        WhiteListFile("<Other version='3'><Process count='1'>a.exe</Process></Other>")}) {
    CAPTURE(value);
    Query(Format(R"({"perfcloudconfchg": {"@self": {"value": "3"}},
                     "perfcloudconfval": {"@self": {"value": "%s"}}})",
                 value.c_str()));
    CHECK(ReadTextFile(whiteListPath) == kOldWhiteList);
  }
  CHECK(StoredWhiteList() == L"1 old.exe");

  const std::string newer = WhiteListOf("3", "new.exe");
  Query(Format(R"({"perfcloudconfchg": {"@self": {"value": "3"}},
                   "perfcloudconfval": {"@self": {"value": "%s"}}})",
               newer.c_str()));
  CHECK(ReadTextFile(whiteListPath) == newer);
  CHECK(StoredWhiteList() == L"3 new.exe");
}

TEST_CASE_FIXTURE(ConfigFixture, "A query that fails changes nothing") {
  const std::string document = R"({"JS":{"perfconfig":)" + std::string{kEveryConfigSection} + "}}";
  auto replies = FailingReplies(document, Encoding::kWrapped);
  replies.push_back({document});
  replies.push_back({document.substr(0, document.size() - 1), Encoding::kWrapped});
  for (const CloudReply& reply : replies) {
    server.Serve(kConfigPath, reply);
    Query();
    CheckUntouched();
  }
  CHECK(server.Requests(kConfigPath).size() == replies.size());
}

TEST_CASE_FIXTURE(ConfigFixture, "The stop cancels a query to a silent server") {
  server.Serve(kConfigPath, {.manner = Manner::kNothing});
  Post();
  server.WaitForRequests(kConfigPath);
  CHECK(tasks.Stop());
  CheckUntouched();
}

}  // namespace
}  // namespace kelozipto::test
