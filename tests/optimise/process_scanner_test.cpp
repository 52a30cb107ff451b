#include "optimise/process_scanner.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/system_facts.h"
#include "engine_fixture.h"
#include "model/suite_windows.h"
#include "optimise/group_info.h"
#include "support/recording_window.h"
#include "support/sample_program.h"
#include "support/sample_service.h"
#include "support/siblings.h"
#include "support/test_clock.h"

namespace kelozipto {
namespace {

using test::SampleProgram;
using Kind = CloudRequestInfo::Kind;
using Names = std::vector<std::wstring>;
using Params = std::map<std::wstring, std::wstring>;

struct Scanner : test::EngineFixture {
  std::vector<COptmProcess> Scan(const ScanOptions& options = {}) {
    frame.processQueries.clear();
    return processScanner.ScanProcesses(options);
  }

  COptmProcess ScanOne(const ScanOptions& options = {}) {
    const auto items = Scan(options);
    REQUIRE(items.size() == 1);
    return items.front();
  }

  // The last one; it has no parameters when nothing was asked.
  CloudRequestInfo QuestionAbout(const test::OwnedProcess& program) const {
    CloudRequestInfo found;
    for (const auto& [process, request] : frame.processQueries) {
      if (process.Identity() == program.Identity()) found = request;
    }
    return found;
  }
};

Names SortedNames(const std::vector<COptmProcess>& items) {
  Names names;
  for (const COptmProcess& item : items) names.push_back(item.name);
  std::ranges::sort(names);
  return names;
}

TEST_CASE_FIXTURE(Scanner,
                  "A program is asked about until it has a rule, and then becomes an item") {
  const SampleProgram tool{L"tool.exe"};
  CHECK(Scan().empty());
  CHECK(QuestionAbout(tool).kind == Kind::kAlways);
  CHECK(QuestionAbout(tool).params ==
        Params{{L"js.from", L"getprocess_new2"}, {L"js.once", L"0"}, {L"js.cache", L"0"}});

  const RulePtr rule = RateProgram(
      tool.Path(), L"name='Tool' adv='3' groupname='G' groupext='x' category='7' alert_info='!'");
  const COptmProcess item = ScanOne();
  CHECK(QuestionAbout(tool).params.empty());
  CHECK(item.Identity() == tool.Identity());
  CHECK(Names{item.name, item.path, item.description, item.groupName, item.groupExt,
              item.alertText} == Names{L"tool.exe", tool.Path(), L"Tool", L"G", L"x", L"!"});
  CHECK(std::vector{item.level, item.givenLevel, item.checked, item.category} ==
        std::vector{3, kNoLevel, 1, 7});
  CHECK(item.reason == Reason::kAdvised);
  CHECK(item.flags == kItemScanned);
  CHECK(item.parentPid == GetCurrentProcessId());
  CHECK(groupTable.GetProcessItem(tool.Identity()).value().rule == rule);

  const COptmProcess bare = ScanOne({.withDescription = false, .withMemory = false});
  CHECK(bare.description.empty());
  CHECK(bare.memory == 0);
}

TEST_CASE("A stale rule is still used, and the question says where it was found") {
  TestClock clock;
  Scanner scanner;
  const SampleProgram tool{L"tool.exe"};
  scanner.RateProgram(tool.Path(), L"name='Tool' adv='1' softid='12' cache='1|0'");
  scanner.bundleLog.Update(12);
  clock.Advance(25h);

  for (const std::wstring origin : {L"getprocess_new2", L"getprocess_new"}) {
    scanner.ScanOne();
    Params params = scanner.QuestionAbout(tool).params;
    CHECK(params[L"js.from"] == origin);
    CHECK(params[L"js.cache"] == L"1");
    CHECK(params[L"js.updatereason"].starts_with(L"private"));
    CHECK(params.contains(L"js.BIND") == (origin == L"getprocess_new"));
  }
}

TEST_CASE_FIXTURE(Scanner,
                  "The level decides what is listed and selected, and all join their group") {
  const SampleProgram needed{L"needed.exe"};
  const SampleProgram shy{L"shy.exe"};
  RateProgram(needed.Path(), L"name='N' adv='0' gameadv='2' groupname='G' groupsort='1'");
  RateProgram(shy.Path(), L"name='S' adv='3' gameadv='0' groupname='G' groupsort='2' noncheck='1'");

  CGroupInfoMap groups;
  const COptmProcess item = ScanOne({.groups = &groups});
  CHECK(item.flags == (kItemScanned | kItemNonCheck));
  CHECK(item.checked == 0);
  CHECK(groups.FindGroup(L"G")->GetPath() == needed.Path());
  CHECK(ScanOne({.gameMode = true}).name == L"needed.exe");
  CHECK(Scan({.keepAll = true}).size() == 2);
}

TEST_CASE_FIXTURE(Scanner,
                  "Windows, traffic, bundles and instances reach the blocks that need them") {
  const test::Traffic driver;
  const SampleProgram shown{L"shown.exe"};
  const SampleProgram hidden{L"hidden.exe", {sample::kNoWindow}};
  const SampleProgram quiet{L"quiet.exe", {sample::kNoWindow}};
  const SampleProgram bundled{L"bundled.exe", {sample::kNoWindow}};
  const SampleProgram twins[] = {SampleProgram{L"twin.exe"}, SampleProgram{L"twin.exe"}};
  driver.SetProcess(quiet.Pid(), {.firstRate = 5000, .secondRate = 1023});
  TestClock clock;
  bundleLog.Update(12);
  clock.Advance(1min);
  RateProgram(shown.Path(), L"name='a' adv='1'", L"<BTSP adv='3'/>");
  RateProgram(hidden.Path(), L"name='a' adv='0'", L"<BTSP adv='3'/>");
  RateProgram(quiet.Path(), L"name='a' adv='1'", L"<NET2 adv='2'>1</NET2>");
  RateProgram(bundled.Path(), L"name='a' adv='1' softid='12'");
  RateProgram(twins[0].Path(), L"name='a' adv='1'", L"<MULPROC adv='2' label='l'>1:60</MULPROC>");

  std::map<DWORD, COptmProcess> items;
  for (const COptmProcess& item : Scan()) items[item.pid] = item;
  const struct {
    const SampleProgram& program;
    Reason reason;
    int level;
  } cases[] = {{shown, Reason::kNone, 1},
               {hidden, Reason::kCondition, 3},
               {quiet, Reason::kCondition, 2},
               {bundled, Reason::kBundled, 1}};
  for (const auto& expected : cases) {
    CAPTURE(expected.program.Path());
    CHECK(items[expected.program.Pid()].reason == expected.reason);
    CHECK(items[expected.program.Pid()].level == expected.level);
  }
  CHECK(items[quiet.Pid()].GetNetTraffic() == 6023);

  // By now the group table has counted both.
  CHECK(std::ranges::count(Scan(), Reason::kManyProcesses, &COptmProcess::reason) == 2);
}

TEST_CASE_FIXTURE(Scanner, "A response time counts from the configured limit on") {
  const SampleProgram slow{L"slow.exe", {test::AnsweringAfter(500ms)}};
  RateProgram(slow.Path(), L"name='a' adv='1'");
  loadWatch.maxSlowTime = test::kPatience.count();
  windowResponse.MeasureWindows();
  const DWORD time = windowResponse.GetSlowResponse(slow.Pid()).value();

  loadWatch.highSlowTime = time + 1;
  CHECK(ScanOne().responseTime == 0);
  loadWatch.highSlowTime = time;
  CHECK(ScanOne().reason == Reason::kSlowResponse);
  CHECK(ScanOne().responseTime == time);
}

TEST_CASE_FIXTURE(Scanner, "The biggest program comes first") {
  const SampleProgram before{L"small.exe"};
  const SampleProgram big{L"big.exe", {test::HoldingMib(64)}};
  const SampleProgram after{L"small.exe"};
  RateProgram(before.Path(), L"name='a' adv='1'");
  RateProgram(big.Path(), L"name='a' adv='1'");

  const auto items = Scan();
  REQUIRE(items.size() == 3);
  CHECK(std::ranges::is_sorted(items, std::greater{}, [](const COptmProcess& item) {
    return IsVistaOrLater() ? item.memory : item.secondMemory;
  }));
  CHECK((IsVistaOrLater() || items.back().secondMemory > 0));
}

TEST_CASE_FIXTURE(Scanner, "A service's process is recorded, but is no program") {
  const test::SampleService service{L"Hosted"};
  RateProgram(service.Path(), L"name='a' adv='3'");
  CHECK(Scan({.keepAll = true}).empty());
  CHECK(groupTable.GetGroupRecord(service.Identity()));
  for (const auto& [process, request] : frame.processQueries) {
    CHECK((process.pid > kHighestSystemPid && !process.path.empty()));
  }
}

TEST_CASE_FIXTURE(Scanner, "A program does not inherit the rule of an earlier one with its id") {
  const SampleProgram newcomer{L"newcomer.exe"};
  GroupRecord earlier{.pid = newcomer.Pid(), .creationTime = 1, .imagePath = L"C:\\gone.exe"};
  earlier.process.pid = earlier.pid;
  earlier.process.SetRuleRecord(RateProgram(earlier.imagePath, L"name='Gone' adv='3'"));
  groupTable.EvaluateProcess(earlier);

  CHECK(Scan().empty());
  CHECK(groupTable.GetGroupRecord(newcomer.Pid()).value().imagePath == newcomer.Path());
}

TEST_CASE_FIXTURE(Scanner, "A group scan keeps every member and applies no resource block") {
  const SampleProgram first{L"first.exe"};
  const SampleProgram second{L"second.exe"};
  const SampleProgram other{L"other.exe"};
  const SampleProgram unknown{L"unknown.exe"};
  RateProgram(first.Path(), L"name='a' adv='0' groupname='Suite'",
              L"<CPU label='l'/><NET adv='3' label='l'>1:1</NET>");
  RateProgram(second.Path(), L"name='a' adv='0' groupname='SUITE'");
  RateProgram(other.Path(), L"name='a' adv='3' groupname='Other'");
  const test::Traffic driver;
  driver.SetProcess(first.Pid(), {.firstRate = kGiB});

  CGroupInfoMap groups;
  const auto items = processScanner.ScanGroupProcesses(L"suite", &groups);
  CHECK(SortedNames(items) == Names{L"first.exe", L"second.exe"});
  CHECK(std::ranges::count(items, 0, &COptmProcess::level) == 2);
  CHECK(groups.FindGroup(L"Suite"));
  CHECK_FALSE(groups.FindGroup(L"Other"));
  CHECK(QuestionAbout(unknown).kind == Kind::kUnlessAnswered);
  CHECK(QuestionAbout(unknown).params ==
        Params{{L"js.from", L"getprocessgroup1"}, {L"js.once", L"1"}, {L"js.cache", L"0"}});
}

TEST_CASE_FIXTURE(Scanner, "The host scans record all; only the uninstall scan fills the table") {
  const SampleProgram rated{L"rated.exe"};
  const SampleProgram unknown{L"unknown.exe"};
  const RulePtr rule = RateProgram(rated.Path(), L"name='Rated' adv='3'");
  constexpr DWORD kEndedPid = 0x7FFFFFF0;
  GroupRecords records{{kEndedPid, {.pid = kEndedPid}}};

  processScanner.ScanHostProcesses(records, {});
  CHECK(records.contains(kEndedPid));
  CHECK(records.at(rated.Pid()).process.rule == rule);
  CHECK(records.at(unknown.Pid()).process.Identity() == unknown.Identity());
  CHECK(QuestionAbout(rated).params.empty());
  CHECK(QuestionAbout(unknown).params == Params{{L"js.from", L"gethostproc"}, {L"js.cache", L"0"}});
  CHECK(groupTable.ListGroupRecords().empty());

  processScanner.ScanUninstallHostProcesses(records, {.params = {{L"js.UNINSTALL", L"1"}}});
  CHECK(QuestionAbout(rated).params == Params{{L"js.from", L"getuninstallhostproc"},
                                              {L"js.cache", L"1"},
                                              {L"js.UNINSTALL", L"1"}});
  CHECK(groupTable.GetProcessItem(rated.Identity()).value().description == L"Rated");
}

TEST_CASE_FIXTURE(Scanner,
                  "An item is rated again by the present load, by its traffic only in a game") {
  const test::Traffic driver;
  const SampleProgram tool{L"tool.exe"};
  driver.SetProcess(tool.Pid(), {.firstRate = kMiB + 1});
  COptmProcess item;
  item.pid = tool.Pid();
  CHECK_FALSE(item.EvaluateRules(engine));

  item.rule = RateProgram(tool.Path(), L"name='a' adv='0'",
                          L"<NET adv='1' gameadv='1' label='l'>1:1</NET>");
  CHECK_FALSE(item.EvaluateRules(engine));
  gameMode.Report(1);
  CHECK(item.EvaluateRules(engine));

  // An item without a memory figure has its process measured.
  item.rule = RateProgram(tool.Path(), L"name='a' adv='0'", L"<MEM gameadv='1' label='l'>1</MEM>");
  CHECK(item.EvaluateRules(engine));
  item.memory = 1;
  CHECK_FALSE(item.EvaluateRules(engine));
}

TEST_CASE_FIXTURE(Scanner, "Each scan asks the network monitor for its state") {
  test::RecordingWindow companion{kNetmonCompanionWindowClass};
  companion.Answer(kNetmonStateMessage, 5);
  REQUIRE(test::WaitUntil([&] { return Scan().empty() && processScanner.NetmonState() == 5; }));
  CHECK(companion.Received().front().wParam == kNetmonStateQuery);
}

}  // namespace
}  // namespace kelozipto
