#include "optimise/group_table.h"

#include <algorithm>
#include <list>

#include <doctest/doctest.h>

#include "base/event.h"
#include "base/ini_file.h"
#include "base/registry.h"
#include "base/text.h"
#include "cloud/popup_counts.h"
#include "engine_fixture.h"
#include "model/suite_windows.h"
#include "monitor/process_io_totals.h"
#include "optimise/program_options.h"
#include "support/recording_window.h"
#include "support/sample_service.h"
#include "support/siblings.h"
#include "support/test_clock.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

using Texts = std::vector<std::wstring>;

std::wstring PropertyOf(const std::wstring& query, const std::wstring& key) {
  for (const std::wstring& property : Split(query, L"||")) {
    if (property.starts_with(key + L':')) return property.substr(key.size() + 1);
  }
  return {};
}

// A base of its own, so that it outlives the engine's threads.
struct StoppedClock {
  TestClock clock;
};

struct TableFixture : StoppedClock, EngineFixture, IItemCallback, IProcessEventHandler {
  ~TableFixture() { queries.Stop(); }

  static GroupRecord RecordOf(const ProcessIdentity& process, const std::wstring& path,
                              RulePtr rule = nullptr) {
    GroupRecord record{.pid = process.pid, .creationTime = process.creationTime, .imagePath = path};
    record.process.pid = process.pid;
    record.process.SetRuleRecord(std::move(rule));
    return record;
  }

  static void AddService(GroupRecord& record, const std::wstring& name, RulePtr rule) {
    COptmService service;
    service.serviceName = name;
    SetGroupRecordService(record, service);
    ApplyRuleToGroupService(record, name, std::move(rule));
  }

  bool Evaluate(GroupRecord record) { return groupTable.EvaluateProcess(record); }
  bool Evaluate(const SampleProgram& program, RulePtr rule = nullptr) {
    return Evaluate(RecordOf(program.Identity(), program.Path(), std::move(rule)));
  }

  static RulePtr Share(RuleRecord rule) { return std::make_shared<RuleRecord>(std::move(rule)); }

  static RulePtr TrafficRule(int level) {
    RuleRecord rule{.name = L"Tool", .groupname = L"Suite", .groupext = L"Helper"};
    rule.net = {{.enabled = true, .adv = level, .des = L"chatty"}, 1000, 8};
    return Share(rule);
  }

  void RunPasses(int count) {
    while (count-- > 0) {
      clock.Advance(4s);
      groupTable.RunAnomalyChecks();
    }
  }

  // What the next tick sends to the network monitor.
  std::optional<PromptRecord> NextPrompt() {
    netmon.Clear();
    if (groupTable.TakePendingWorkFlag()) groupTable.FlushPendingWork();
    const auto received = netmon.Received();
    if (received.empty()) return std::nullopt;
    return received.front().Record<PromptRecord>();
  }

  // Has the queued questions asked, and gives each one's service name and value of `key`.
  Texts Asked(const std::wstring& key) {
    const auto done = std::make_shared<const Event>();
    queries.QueueScanItem(std::make_unique<CEmptyScanItem>(done));
    queries.Init(
        *this, *this,
        {groupTable, groupTable, diskIoMonitor, windowResponse, ioTotals, popups, verdicts});
    queries.Wake();
    REQUIRE(done->Wait(kPatience));

    Texts values;
    const Texts taken = std::exchange(*questions.Lock(), {});
    for (const std::wstring& query : taken) {
      values.push_back(PropertyOf(query, L"js.sNAME") + L':' + PropertyOf(query, key));
    }
    std::ranges::sort(values);
    return values;
  }

  void OnItemReply(const ICloudScanItem& item, std::wstring_view) override {
    questions.Lock()->push_back(item.GetQueryString());
  }
  void OnProcessEvent(const ProcessEventRecord&) override {}

  RecordingWindow netmon{kNetmonMainWindowClass};
  ProcessIoTotals ioTotals;
  PopupCounts popups;
  Guarded<Texts> questions;
};

TEST_CASE_FIXTURE(TableFixture, "The scan finds what runs, and forgets what has ended") {
  const auto protection = RegistryKey::Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ZodaZuvo\\wardex");
  Milliseconds interval = 30min;
  SUBCASE("every half hour") {}
  SUBCASE("every minute where starts are not reported") {
    protection.WriteDword(L"AppMonAccess", 0);
    interval = 1min;
  }
  const SampleProgram program{L"scanned.exe"};
  groupTable.Start();
  protection.DeleteValue(L"AppMonAccess");
  CHECK(groupTable.GetProcessItem(program.Identity()).has_value());
  CHECK(groupTable.CountProcessesByPath(L"C:\\PROGRAMS\\scanned.exe") == 1);
  CHECK(FileNameOf(groupTable.GetImagePath(groupTable.ServicesExePid()).value_or(L"")) ==
        L"services.exe");

  program.End();
  clock.Advance(interval - 1ms);
  groupTable.Scan();
  CHECK(groupTable.GetGroupRecord(program.Pid()).has_value());
  CHECK(groupTable.CountProcessesByPath(program.Path()) == 0);
  clock.Advance(1ms);
  groupTable.Scan();
  CHECK_FALSE(groupTable.GetGroupRecord(program.Pid()).has_value());
  CHECK(groupTable.CountProcessesByPath(program.Path()) == 0);
}

TEST_CASE_FIXTURE(TableFixture, "Thresholds and summaries follow the records") {
  const auto cpuRule = [](int threshold) {
    RuleRecord rule;
    rule.cpu.threshold = threshold;
    rule.cpu.des = L"busy";
    return Share(rule);
  };
  CHECK(groupTable.GetWatchSummary().cpuSummary.empty());
  Evaluate(RecordOf({1001, 1}, L"C:\\a.exe", cpuRule(10)));
  Evaluate(RecordOf({1002, 1}, L"C:\\b.exe", cpuRule(20)));
  Evaluate(RecordOf({1003, 1}, L"C:\\c.exe"));
  CHECK(groupTable.GetCpuWatch().lowThresholdPids == std::vector<DWORD>{1001});
  CHECK(groupTable.GetWatchSummary().cpuSummary == L"10|2(1)|3");
  CHECK(groupTable.GetWatchSummary().countSummary == L"2|3");

  groupTable.RemoveProcess(1001);
  CHECK(groupTable.GetCpuWatch().minCpu == 20);
  Evaluate(RecordOf({1002, 1}, L"C:\\b.exe"));
  CHECK(groupTable.GetCpuWatch().minCpu == 0);
  CHECK(groupTable.GetWatchSummary().cpuSummary == L"20|1(0)|2");
  CHECK(groupTable.GetWatchSummary().countSummary == L"0|2");
}

TEST_CASE_FIXTURE(TableFixture, "A record does not pass to the next process with its id") {
  const SampleProgram program{L"successor.exe"};
  GroupRecord earlier = RecordOf({program.Pid(), 1}, L"C:\\earlier.exe", TrafficRule(6));
  earlier.commandLine = L"earlier.exe /old";
  Evaluate(earlier);
  CHECK_FALSE(groupTable.GetProcessItem(program.Identity()).has_value());
  CHECK(groupTable.GetProcessCommandLine(program.Pid()) == program.CommandLine());

  GroupRecord current = RecordOf(program.Identity(), program.Path());
  current.commandLine = L"as noticed";
  Evaluate(current);
  CHECK(groupTable.CountProcessesByPath(L"C:\\earlier.exe") == 0);
  CHECK(groupTable.GetWatchSummary().countSummary == L"0|1");
  CHECK(groupTable.GetProcessCommandLine(program.Pid()) == L"as noticed");

  // A late answer about the earlier process.
  earlier.process.rule = Share({.groupname = L"Suite", .adv = 6});
  CHECK_FALSE(Evaluate(earlier));
  CHECK(groupTable.GetImagePath(program.Pid()) == program.Path());
  CHECK(frame.queuedGroups.empty());
}

TEST_CASE_FIXTURE(TableFixture, "A level-6 rule ends the program and its group, not in a game") {
  const RulePtr rule = Share({.groupname = L"Suite", .adv = 6, .groupext = L"Helper"});
  CHECK(Evaluate(RecordOf({1001, 7}, L"C:\\a.exe", rule)));
  REQUIRE(frame.killRequests.size() == 1);
  CHECK(frame.killRequests[0].processes == std::vector<ProcessIdentity>{{1001, 7}});
  CHECK(frame.queuedGroups == Texts{L"Suite"});
  CHECK(frame.queuedExtNames == Texts{L"Helper"});

  CHECK(Evaluate(RecordOf({1002, 7}, L"C:\\b.exe",
                          Share({.groupname = L"Other", .adv = 6, .groupselfshow = 1}))));
  CHECK(frame.queuedGroups.size() == 1);

  gameMode.Report(1);
  CHECK_FALSE(Evaluate(RecordOf({1001, 7}, L"C:\\a.exe", rule)));
}

TEST_CASE_FIXTURE(TableFixture, "In a shared host a level-6 rule stops its own service alone") {
  const SampleService pest{L"Pest"};
  const SampleService neighbour{L"Neighbour"};
  for (const std::wstring& image : {JoinPath(SystemFolder(), L"svchost.exe"),
                                    JoinPath(SystemFolder(), L"lsass.exe"), std::wstring{}}) {
    GroupRecord host = RecordOf({1003, 7}, image);
    AddService(host, pest.Name(), Share({.groupname = L"Pests", .adv = 6}));
    AddService(host, neighbour.Name(), Share({.groupname = L"Office", .groupext = L"Editor"}));
    Evaluate(host);
  }

  CHECK(pest.WaitForState(SERVICE_STOPPED));
  CHECK(neighbour.State() == SERVICE_RUNNING);
  CHECK(frame.killRequests.empty());
  CHECK(frame.queuedGroups == Texts(3, L"Pests"));
  CHECK(frame.queuedExtNames.empty());
}

TEST_CASE_FIXTURE(TableFixture,
                  "A rule that goes by the image does not make a vital host a program") {
  groupTable.Start();
  const std::wstring image = groupTable.GetImagePath(groupTable.ServicesExePid()).value();
  RateProgram(image, L"name='Host' adv='6'");

  CHECK(processScanner.ScanProcesses({}).empty());
  CHECK(frame.killRequests.empty());
}

TEST_CASE_FIXTURE(TableFixture, "The user's choice decides between a prompt and closing") {
  const std::wstring path = L"C:\\Apps\\Popper.EXE";
  const std::wstring section =
      DigestText(AsBytes(std::wstring_view{L"c:\\apps\\popper.exe"})).value() + L"_popper";
  CHECK(GetProgramSection(L"D:\\x\\setup.exe.bak").ends_with(L"_setup.exe"));

  const struct {
    int level, option;
    bool infoWindow, closes, prompts;
  } cases[] = {{3, 2, false, false, false}, {4, 0, false, false, true}, {5, 7, false, false, true},
               {5, 1, false, false, false}, {5, 0, true, false, false}, {4, 2, true, true, false},
               {6, 1, false, true, false}};
  DWORD pid = 1000;
  for (const auto& row : cases) {
    CAPTURE(&row - cases);
    AnyIniFile(L"C:\\Suite\\netmon\\netmop.db").WriteInt(section, L"op", row.option);
    frame.infoWindowRegistered = row.infoWindow;
    RuleRecord rule;
    rule.pop = {.enabled = true, .adv = row.level, .des = L"pops up"};
    CHECK(Evaluate(RecordOf({++pid, 1}, path, Share(rule))) == row.closes);
    CHECK(NextPrompt().has_value() == row.prompts);
  }
}

TEST_CASE_FIXTURE(TableFixture, "Bundle and exec rules apply to a recent bundle alone") {
  RuleRecord rule{.name = L"Extra", .softid = 9};
  rule.bind = {.enabled = true, .adv = 5, .des = L"bundled"};
  rule.exec = {.enabled = true, .adv = 6};
  const GroupRecord record = RecordOf({1001, 1}, L"C:\\extra.exe", Share(rule));
  CHECK_FALSE(Evaluate(record));
  CHECK_FALSE(NextPrompt().has_value());

  bundleLog.Update(9);
  clock.Advance(10s);
  CHECK(Evaluate(record));
  const PromptRecord prompt = NextPrompt().value();
  CHECK(Format(L"%lu|%ls|%ls|%lu|%ls|%lu|%lu", prompt.size, prompt.text, prompt.path, prompt.pid,
               prompt.displayName, prompt.timeoutSeconds,
               prompt.value) == L"3280|bundled|C:\\extra.exe|1001|Extra|30|1");
}

TEST_CASE_FIXTURE(TableFixture, "Traffic over a threshold fires after its duration") {
  const SampleProgram program{L"chatty.exe"};
  const Traffic driver;
  driver.SetProcess(program.Pid(), {.firstRate = 400, .secondRate = 600});
  const auto alerts = [&] { return groupTable.GetGroupRecord(program.Pid()).value().alertBits; };

  Evaluate(program, TrafficRule(6));
  RunPasses(2);
  CHECK(alerts() == 0);  // The machine as a whole is quiet.
  driver.SetTotal({.firstRate = 1001});
  RunPasses(1);
  CHECK(frame.killRequests.empty());

  SUBCASE("and closes the program with its group") {
    frame.infoWindowRegistered = true;
    RunPasses(1);
    REQUIRE(frame.killRequests.size() == 1);
    CHECK(frame.killRequests[0].processes == std::vector{program.Identity()});
    CHECK(frame.killedGroups == Texts{L"Suite"});
    CHECK(frame.extItems == Texts{L"Helper"});
  }
  SUBCASE("and prompts, and clears when the machine is quiet again") {
    Evaluate(program, TrafficRule(4));
    frame.infoWindowRegistered = true;
    RunPasses(2);
    CHECK(alerts() == BitOf(Anomaly::kNet));
    CHECK_FALSE(NextPrompt().has_value());
    frame.infoWindowRegistered = false;
    RunPasses(1);
    CHECK(FieldText(NextPrompt().value().text) == L"chatty");

    driver.SetTotal({});
    driver.RemoveProcess(program.Pid());
    RunPasses(1);
    CHECK(alerts() == 0);
    CHECK(frame.killRequests.empty());
  }
  SUBCASE("unless the rule was withdrawn") {
    Evaluate(program, Share({}));
    RunPasses(3);
    CHECK(frame.killRequests.empty());
  }
  SUBCASE("unless the process has ended") {
    program.End();
    RunPasses(1);
    CHECK(frame.killedGroups.empty());
    CHECK_FALSE(groupTable.GetGroupRecord(program.Pid()).has_value());
  }
}

TEST_CASE_FIXTURE(TableFixture, "The disk gate compares bytes a second") {
  const SampleProgram program{L"writer.exe"};
  RuleRecord rule;
  rule.io = {{.enabled = true, .adv = 6}, 1 << 20, 4};
  Evaluate(program, Share(rule));
  // A rate that is a multiple of 4096 would wrap to 0 if it were shifted.
  diskIoMonitor.AddWriteBytes(program.Pid(), 64 << 20);
  diskIoMonitor.RotateHistory();
  diskIoMonitor.Tick();
  RunPasses(1);
  CHECK(frame.killRequests.size() == 1);
}

TEST_CASE_FIXTURE(TableFixture, "The instance rule counts only the processes that still run") {
  RuleRecord rule;
  rule.mulproc = {{.enabled = true, .adv = 6}, false, 2, 4};
  const SampleProgram first{L"twin.exe"};
  Evaluate(first, Share(rule));
  Evaluate(RecordOf({1001, 1}, first.Path()));
  RunPasses(1);
  CHECK(frame.killRequests.empty());

  const SampleProgram second{L"twin.exe"};
  Evaluate(second);
  RunPasses(15);
  CHECK(frame.killRequests.empty());
  RunPasses(1);
  CHECK(frame.killRequests.size() == 1);
}

TEST_CASE("A pass neither revives a removed record nor overwrites a newer one") {
  GroupRecordStore store{[](const std::wstring&) {}};
  const auto add = [&](DWORD pid) { store.Store({pid, 1}, L"a", {.active = true}); };
  for (const DWORD pid : {1, 2, 3}) add(pid);
  std::vector<TrackedRecord> pass = store.ListTracked();
  store.Remove({1, 1});
  add(2);
  add(4);
  for (TrackedRecord& tracked : pass) {
    tracked.record.alertBits = 1;
    CHECK(store.WriteBackStates(tracked) == (tracked.record.pid == 3));
  }
  CHECK(store.CountInstances(L"a") == 3);
  CHECK(store.Read(2, &GroupRecord::alertBits) == 0u);
  CHECK(store.Read(3, &GroupRecord::alertBits) == 1u);
}

TEST_CASE_FIXTURE(TableFixture, "Many instances are reported at the limit and at round numbers") {
  groupTable.SetMulprocLimit(2);
  Evaluate(RecordOf({1001, 1}, InstallSample(L"many.exe")));  // Has ended, unnoticed.
  std::list<SampleProgram> programs;
  Evaluate(programs.emplace_back(L"many.exe"));
  CHECK(Asked(L"js.MULPROC").empty());

  while (programs.size() < 10) Evaluate(programs.emplace_back(L"many.exe"));
  GroupRecord host = RecordOf(programs.back().Identity(), programs.back().Path());
  RuleRecord quiet;
  quiet.mulproc.notreport = true;
  AddService(host, L"Loud", nullptr);
  AddService(host, L"Quiet", Share(quiet));
  Evaluate(host);
  Evaluate(host);
  CHECK(Asked(L"js.MULPROC") == Texts{L":10", L":2", L"Loud:10"});
}

TEST_CASE_FIXTURE(TableFixture, "A busy process and its services are asked about once") {
  const SampleProgram program{L"busy.exe"};
  GroupRecord record = RecordOf(program.Identity(), program.Path());
  RuleRecord quiet;
  quiet.cpu.notreport = true;
  AddService(record, L"Loud", nullptr);
  AddService(record, L"Quiet", Share(quiet));
  Evaluate(record);
  groupTable.AskAboutBusyProcesses({{program.Pid(), 40}, {1001, 50}});
  groupTable.AskAboutBusyProcesses({{program.Pid(), 60}});
  CHECK(Asked(L"js.CPU") == Texts{L":40%", L"Loud:40%"});
}

TEST_CASE_FIXTURE(TableFixture, "A started service is looked up after two seconds") {
  const SampleService service{L"Delayed"};
  GroupRecord host = RecordOf(service.Identity(), service.Path());
  AddService(host, service.Name(), nullptr);
  Evaluate(host);

  groupTable.StampDelayServicePid(service.Pid());
  clock.Advance(1999ms);
  NextPrompt();
  CHECK(Asked(L"js.from").empty());
  clock.Advance(1ms);
  NextPrompt();
  CHECK(Asked(L"js.from") == Texts{L"Delayed:delayservice"});
  CHECK_FALSE(groupTable.TakePendingWorkFlag());

  RateService(service.Name(), service.Path(), L"name='Updater' groupname='Suite'");
  groupTable.StampDelayServicePid(service.Pid());
  clock.Advance(2s);
  NextPrompt();
  CHECK(Asked(L"js.from").empty());
  CHECK(groupTable.GetGroupRecord(service.Pid())->services.at(L"Delayed").groupName == L"Suite");
}

TEST_CASE_FIXTURE(TableFixture, "A browser is reported once its last process has ended") {
  WriteTextFile(MakeSuitePath(L"sweeper\\cleancfg.xml"),
                "<root><scan><item proc='surf.exe' name='Surf'/></scan></root>");
  browserNames.LoadCleanConfig();
  const SampleProgram first{L"Surf.exe", {HoldingMib(32)}};
  const SampleProgram second{L"Surf.exe"};
  Evaluate(first);
  groupTable.ReportBrowserExit(false);

  SUBCASE("with its peaks") {
    Evaluate(second);
    clock.Advance(30s);
    groupTable.ReportBrowserExit(false);
    first.End();
    second.End();
    groupTable.ReportBrowserExit(false);
    CHECK(frame.events.empty());

    groupTable.RemoveProcess(first.Pid());
    groupTable.ReportBrowserExit(groupTable.TakeBrowserExitFlag());
    groupTable.ReportBrowserExit(true);
    REQUIRE(frame.events.size() == 1);
    const std::map<std::wstring, std::wstring> event{frame.events[0].begin(),
                                                     frame.events[0].end()};
    CHECK(event.at(L"type") == L"BrowserExit");
    CHECK(event.at(L"name") == L"surf.exe");
    CHECK(event.at(L"version") == sample::kVersion);
    CHECK(ParseInt64(event.at(L"memory")) >= 32 << 20);
  }
  SUBCASE("but not while an unwatched one runs") {
    first.End();
    groupTable.ReportBrowserExit(true);
    CHECK(frame.events.empty());
  }
}

TEST_CASE("A browser that ends while the processes cannot be counted is reported after a count") {
  std::optional<std::map<std::wstring, DWORD>> running;
  BrowserWatches browsers{[&] { return running; }};
  RecordingFrame frame;
  const SampleProgram surf{L"Surf.exe"};
  browsers.Watch(surf.Identity(), surf.Path());
  surf.End();
  browsers.ReportBrowserExit(true, frame);
  browsers.ReportBrowserExit(true, frame);
  CHECK(frame.events.empty());

  running.emplace();
  browsers.ReportBrowserExit(true, frame);
  browsers.ReportBrowserExit(true, frame);
  REQUIRE(frame.events.size() == 1);
  CHECK(std::ranges::count(frame.events[0], SuiteEvent::value_type{L"name", L"surf.exe"}) == 1);
}

}  // namespace
}  // namespace kelozipto::test
