#include "optimise/optimise_worker.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "optimise/optimise.h"
#include "optimise/process_protection.h"
#include "optimise/rule_actions.h"
#include "optimise/service_stopper.h"
#include "support/refusing_poster.h"
#include "support/sample_service.h"

namespace kelozipto::test {
namespace {

using Calls = std::vector<std::wstring>;

RuleRecord ProductRule() {
  return {.groupname = L"Product",
          .groupext = L"Extra",
          .serviceStates = {{L"Other", 3}, {kSelfName, 4}}};
}

template <class Item>
Item MakeItem(const ProcessIdentity& process, RuleRecord rule = {}) {
  Item item;
  item.pid = process.pid;
  item.creationTime = process.creationTime;
  item.groupName = rule.groupname;
  item.groupExt = rule.groupext;
  item.rule = std::make_shared<const RuleRecord>(std::move(rule));
  return item;
}

// Plays the manager. What the worker reads is set before a job, and what it writes is read after.
class WorkerFixture : public IItemActions, IHostView {
 public:
  WorkerFixture() {
    const auto leaveToDefault = [](UINT, WPARAM, LPARAM) { return std::optional<LRESULT>{}; };
    REQUIRE(window.Create(L"WorkerAnswers", leaveToDefault));
  }

  WPARAM AwaitAnswer(ManagerMessage expected) const {
    MSG message{};
    REQUIRE(WaitUntil(
        [&] { return PeekMessageW(&message, window.Handle(), WM_USER, WM_APP, PM_REMOVE); }));
    REQUIRE(message.message == static_cast<UINT>(expected));
    // As the manager does, which owns the job from then on.
    REQUIRE(window.Claim(message.message, message.wParam, message.lParam));
    return message.wParam;
  }

  void PostKillJob(std::vector<ProcessIdentity> processes, bool report = true) {
    REQUIRE(worker.Post(std::make_unique<KillJobRecord>(
        KillJobRecord{Reason::kHung, CloseMode::kEndSession, std::move(processes), {}, report})));
  }

  void AwaitKillJob() const {
    CHECK(TakeBlock<KillJobRecord>(AwaitAnswer(ManagerMessage::kItemOptimized))->reason ==
          Reason::kHung);
  }

  void AddScanned(const SampleService& service, RuleRecord rule = {}) {
    auto& item = services.emplace_back(MakeItem<COptmService>(service.Identity(), std::move(rule)));
    item.serviceName = service.Name();
    item.hostPath = service.Path();
  }

  std::vector<COptmProcess> programs;
  std::vector<COptmService> services;
  std::function<void()> onLookUp = [] {};
  Calls calls;
  MessageWindow window;
  CServiceStopper stopper;
  COptimizeWorker worker{*this, *this, stopper, window};

 private:
  void PostKillRequest(const std::wstring&, std::vector<ProcessIdentity>) override {}
  void KillGroupProcesses(const std::wstring& name) override { calls.push_back(L"group " + name); }
  void QueueGroupExtItems(const std::wstring& names) override { calls.push_back(L"ext " + names); }
  void ChangeServiceType(const std::wstring& name, int startType) override {
    calls.push_back(Format(L"%ls=%d", name.c_str(), startType));
  }

  bool IsInfoWindowRegistered() const override { return false; }
  std::optional<COptmProcess> FindScannedProcess(DWORD pid) const override {
    return Find(programs, &COptmProcess::pid, pid);
  }
  std::optional<COptmService> FindScannedService(const std::wstring& name) const override {
    return Find(services, &COptmService::serviceName, name);
  }

  template <class Item>
  std::optional<Item> Find(const std::vector<Item>& items, auto field, const auto& key) const {
    onLookUp();
    for (const Item& item : items) {
      if (item.*field == key) return item;
    }
    return std::nullopt;
  }
};

}  // namespace

TEST_CASE_FIXTURE(WorkerFixture,
                  "A job closes its program and does what that program's rule asks") {
  const SampleProgram program{L"member.exe"};
  ProcessIdentity scanned = program.Identity();
  RuleRecord rule = ProductRule();
  Calls expected;
  SUBCASE("with its group") { expected = {L"group Product", L"Other=3", L"ext Extra"}; }
  SUBCASE("apart from its group") {
    rule.groupselfshow = 1;
    expected = {L"Other=3", L"ext Extra"};
  }
  SUBCASE("when the scanned item was an earlier process") { --scanned.creationTime; }
  programs = {MakeItem<COptmProcess>(scanned, rule)};

  PostKillJob({program.Identity()});
  AwaitKillJob();

  CHECK(program.WaitForExit() == kTerminatedExitCode);
  CHECK(calls == expected);
}

TEST_CASE_FIXTURE(WorkerFixture, "Jobs are answered in order, also those that fail") {
  onLookUp = [] { throw std::bad_alloc{}; };
  PostKillJob({{}}, false);
  REQUIRE(worker.Post(ServiceNameTextJob{L"NoSuchService|"}));
  PostKillJob({{}});
  REQUIRE(worker.Post(ServiceNameListJob{{L"NoSuchService"}}));

  AwaitAnswer(ManagerMessage::kServiceTextJobDone);
  AwaitKillJob();
  AwaitAnswer(ManagerMessage::kServiceListJobDone);
}

TEST_CASE_FIXTURE(WorkerFixture, "An answer is not posted again once the manager has its job") {
  // The manager took another program's copy of the answer for it, and freed the job, just before
  // the system refused the worker's own post.
  RefusingPoster poster;
  bool claimed = false;
  poster.Refuse(
      1, [](UINT message) { return message == static_cast<UINT>(ManagerMessage::kItemOptimized); },
      [&](UINT message, WPARAM wParam, LPARAM lParam) {
        claimed = window.Claim(message, wParam, lParam);
        TakeBlock<KillJobRecord>(wParam);
      });
  PostKillJob({{}});
  REQUIRE(worker.Post(ServiceNameListJob{}));

  AwaitAnswer(ManagerMessage::kServiceListJobDone);
  CHECK(claimed);
  CHECK(poster.Left() == 0);
}

TEST_CASE_FIXTURE(WorkerFixture, "The stop cuts a job short and refuses further ones") {
  const SampleProgram spared{L"spared.exe"};
  onLookUp = [&] { worker.Stop(); };

  PostKillJob({{}, spared.Identity()});
  AwaitKillJob();

  CHECK(spared.IsRunning());
  CHECK_FALSE(worker.Post(ServiceNameListJob{}));
}

TEST_CASE_FIXTURE(WorkerFixture, "A stopped service loses its own process, but no shared host") {
  const SampleService own{L"Own", {sample::kLinger}};
  const SampleService shared{L"svchost", {sample::kLinger}};
  const SampleService unscanned{L"Unscanned", {sample::kLinger}};
  AddScanned(own, ProductRule());
  AddScanned(shared);
  SUBCASE("as recorded") {}
  SUBCASE("when a vital host runs it") {
    services.push_back(MakeItem<COptmService>(unscanned.Identity()));
    services.back().serviceName = unscanned.Name();
    services.back().hostPath = JoinPath(SystemFolder(), L"lsass.exe");
  }
  SUBCASE("when the service's library is named like a program") {
    services.back().hostPath.clear();
    services.back().path = L"C:\\Programs\\library.exe";
  }

  REQUIRE(worker.Post(ServiceNameTextJob{L"svchost||Unscanned|Own"}));
  AwaitAnswer(ManagerMessage::kServiceTextJobDone);

  CHECK(own.WaitForExit() == kTerminatedExitCode);
  CHECK(calls == Calls{L"Other=3", L"Own=4", L"group Product", L"ext Extra"});
  for (const SampleService* service : {&shared, &unscanned}) {
    CHECK(service->WaitForState(SERVICE_STOPPED));
    CHECK(service->IsRunning());
  }
}

TEST_CASE("The hosts that Windows cannot do without are told from programs of the same name") {
  CHECK(IsSharedHost(JoinPath(GetNativeSystemDirectory(), L"LSASS.EXE")));
  CHECK(IsSharedHost(JoinPath(SystemFolder(), L"services.exe")));
  CHECK(IsSharedHost(L"lsass.exe"));
  CHECK_FALSE(IsSharedHost(L"C:\\Programs\\services.exe"));
  CHECK_FALSE(IsSharedHost(JoinPath(SystemFolder(), L"spoolsv.exe")));
}

TEST_CASE("A product's items are found by group or description, and a shared host is not one") {
  std::vector<GroupRecord> records(3);
  records[0] = {.pid = 100, .creationTime = 1, .imagePath = L"C:\\a.exe"};
  records[0].process.groupName = L"Product";
  records[1] = {.pid = 200, .creationTime = 2, .imagePath = L"C:\\Windows\\SVCHOST.EXE"};
  records[1].process.groupName = L"Product";
  records[1].services[L"Member"].groupName = L"product";
  records[1].services[L"Neighbour"].description = L"Helper";
  records[2] = {.pid = 300, .creationTime = 3, .imagePath = L"C:\\b.exe"};
  records[2].process.description = L"Product";

  const ProductItems group = FindGroupItems(records, L"PRODUCT");
  REQUIRE(group.programs.size() == 1);
  CHECK((group.programs[0].Identity() == records[0].Identity()));
  REQUIRE(group.services.size() == 1);
  CHECK(group.services[0].hostPath == records[1].imagePath);

  const ProductItems further = FindGroupExtItems(records, L"product||HELPER|");
  CHECK(further.programs.size() == 2);
  CHECK(further.services.size() == 2);

  for (const ProductItems& none :
       {FindGroupItems(records, L""), FindGroupExtItems(records, L"||")}) {
    CHECK(none.programs.size() + none.services.size() == 0);
  }
}

TEST_CASE("The shell is ended at once and every other program is left to the worker") {
  const SampleProgram shell{L"shell.exe"};
  KillJobRecord job;

  CHECK(AddProcessToKillJob(shell.Identity(), L"C:\\iexplorer.exe", job) == KillOffer::kAdded);
  CHECK(shell.IsRunning());
  CHECK(AddProcessToKillJob(shell.Identity(), L"C:\\Explorer.EXE", job) == KillOffer::kShellEnded);
  CHECK(shell.WaitForExit() == kTerminatedExitCode);
  CHECK(job.processes.size() == 1);
}

TEST_CASE("A service name cannot bring other names into the text of a job") {
  ServiceNameTextJob job;
  CHECK(AppendServiceToNameString(L"Updater", job));
  CHECK_FALSE(AppendServiceToNameString(L"Adware|Spooler", job));
  CHECK(job.names == L"Updater|");
}

}  // namespace kelozipto::test
