#include "frame/residual_check.h"

#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "base/scope_exit.h"
#include "base/text.h"
#include "base/window.h"
#include "cloud/verdict_cache.h"
#include "frame/manager.h"
#include "suite/residual_switch.h"

namespace kelozipto {
namespace {

constexpr auto kCheckDelay = 10s;  // The product's time to shut down by itself.
constexpr auto kRestAfterRun = 1min;
constexpr auto kRestAfterNotice = 15min;
// Requests pile up while nobody listens, and only the latest matter.
constexpr std::size_t kMaxClosedPrograms = 256;

bool IsWithin(const std::optional<Tick>& moment, Milliseconds span) {
  return moment && moment->Elapsed() < span;
}

// The group of the last of these programs that has one.
std::wstring FindClosedGroup(CCloudVerdictCache& verdicts, const std::vector<ProcessInfo>& closed) {
  std::wstring groupName;
  for (const ProcessInfo& program : closed) {
    const RulePtr rule = verdicts.LookupProcessVerdict(program).rule;
    if (rule && !rule->groupname.empty()) groupName = rule->groupname;
  }
  return groupName;
}

// What of a group's name the status record has room for, which is all that the host may know.
constexpr std::size_t kNoticedNameLength = std::size(ResidualStatusRecord{}.groupName) - 1;

// The one group whose name this is, or begins with, when the name may have been cut for a notice.
std::wstring CompleteGroupName(const std::wstring& name, const std::set<std::wstring>& groups) {
  if (name.size() != kNoticedNameLength) return name;
  std::wstring completed = name;
  int matches = 0;
  for (const std::wstring& group : groups) {
    if (EqualsNoCase(group, name)) return name;
    if (StartsWithNoCase(group, name) && ++matches == 1) completed = group;
  }
  return matches == 1 ? completed : name;
}

// A notice posted to a window that is gone is lost, and one posted to a window that belongs to
// another program than when it was registered hands that program a block that nobody frees.
void DropGoneListeners(std::map<HWND, ResidualListener>& listeners) {
  std::erase_if(listeners, [](const auto& listener) {
    return ProcessIdOfWindow(listener.first) != listener.second.owner;
  });
}

}  // namespace

ResidualStatusRecord ResidualFinding::Status() const {
  ResidualStatusRecord status{};
  status.size = sizeof status;
  status.itemCount = plan.programs.size() + plan.services.size();
  CopyToField(status.groupName, groupName);
  CopyToField(status.displayName, groupName);
  return status;
}

bool ResidualFinding::IsAbout(std::wstring_view name) const {
  return EqualsNoCase(name, groupName) || EqualsNoCase(name, Status().groupName);
}

void CZiptoManager::SetGroupResidualState(DWORD state) {
  residual_.state = state;
  SetGroupResidualNotifySwitch(state);
}

void CZiptoManager::RegistGroupResidualNotify(HWND window, UINT message) {
  const DWORD owner = ProcessIdOfWindow(window);
  const auto listeners = residual_.listeners.Lock();
  // A host may register a window for each of its sessions and never hear a notice.
  DropGoneListeners(*listeners);
  if (message == 0 || owner == 0) {
    listeners->erase(window);
  } else {
    listeners->insert_or_assign(window, ResidualListener{message, owner});
  }
}

bool CZiptoManager::SetAutoOptmGroupResidual(const std::wstring& groupName, int choice) {
  return userChoices_.SetAutoOptm(CompleteGroupName(groupName, CurrentGroups()), choice);
}

// Those of the running programs and services, and the one that the user is asked about.
std::set<std::wstring> CZiptoManager::CurrentGroups() const {
  std::set<std::wstring> groups;
  if (const auto pending = residual_.pending.Lock(); *pending) {
    groups.insert(ToLower((*pending)->groupName));
  }
  for (const GroupRecord& record : groupTable_.ListGroupRecords()) {
    for (const auto& [owner, rule] : record.rules) {
      if (rule && !rule->groupname.empty()) groups.insert(ToLower(rule->groupname));
    }
  }
  return groups;
}

void CZiptoManager::OnResidualCheckRequest(DWORD pid, std::wstring imagePath) {
  if (!residual_.accepting || run_.IsActive()) return;
  if (created_.Elapsed() < Milliseconds{loadWatch_.residualAfter.load()}) return;

  std::vector<ProcessInfo>& closed = residual_.closedPrograms;
  if (closed.size() >= kMaxClosedPrograms) closed.erase(closed.begin());
  closed.push_back({.pid = pid, .name = {}, .path = std::move(imagePath)});
  SetTimer(TimerId::kResidualCheck, kCheckDelay);
}

bool CZiptoManager::CheckGroupResidual() {
  if (residual_.state == 0 || IsWithin(run_.lastEnd, kRestAfterRun)) {
    residual_.closedPrograms.clear();
    return false;
  }
  if (residual_.listeners.Lock()->empty() || residual_.closedPrograms.empty()) return false;

  userChoices_.LoadUserCheckMap();
  const std::wstring groupName =
      FindClosedGroup(engine_.verdicts, std::exchange(residual_.closedPrograms, {}));
  if (groupName.empty() || userChoices_.IsGroupUnchecked(groupName)) return false;

  switch (userChoices_.GetAutoOptm(groupName)) {
    case ResidualChoice::kAlwaysClose:
      return StartResidualOptimization(FindGroupResidual(groupName));
    case ResidualChoice::kAsk:
      if (!IsWithin(residual_.lastNotice, kRestAfterNotice)) {
        AskAboutResidual(FindGroupResidual(groupName));
      }
      break;
    case ResidualChoice::kNeverClose: break;
  }
  return false;
}

ResidualFinding CZiptoManager::FindGroupResidual(const std::wstring& groupName) {
  ResidualFinding finding{groupName, {kRunClosePrograms | kRunStopServices, {}, {}}};
  if (!residual_.scansProcesses) return finding;

  CGroupInfoMap groups;
  const auto programs = processScanner_.ScanGroupProcesses(groupName, &groups);
  const auto services = residual_.scansServices
                            ? serviceEnumerator_.ScanGroupServices(groupName, &groups)
                            : std::vector<COptmService>{};

  // While a member with a lower sort value runs, the product is still in use.
  const GroupRef group = groups.FindGroup(groupName);
  if (!group || !group->IsHighSortGroup()) return finding;

  for (const COptmProcess& item : programs) {
    finding.plan.programs.push_back(MakeRunEntry(item, item.reason));
  }
  for (const COptmService& item : services) finding.plan.services.push_back(MakeRunEntry(item));
  return finding;
}

void CZiptoManager::AskAboutResidual(ResidualFinding finding) {
  if (finding.IsEmpty()) return;
  residual_.running = finding.Status();
  *residual_.pending.Lock() = std::move(finding);
  // A finding that no window heard of keeps no later one from being told.
  if (NotifyResidualWindows(ResidualNotice::kFound)) residual_.lastNotice = Tick::Now();
}

bool CZiptoManager::NotifyResidualWindows(ResidualNotice notice) {
  const std::optional<ResidualStatusRecord> status = std::exchange(residual_.running, {});
  if (!status) return false;
  const auto listeners = residual_.listeners.Lock();
  DropGoneListeners(*listeners);
  bool isHeard = false;
  for (const auto& [window, listener] : *listeners) {
    isHeard |=
        PostBlock(window, listener.message, BlockIn::kLParam,
                  std::make_unique<ResidualStatusRecord>(*status), static_cast<WPARAM>(notice));
  }
  return isHeard;
}

bool CZiptoManager::DoOptmGroupResidual(ResidualAnswer answer) {
  auto block = std::make_unique<ResidualAnswer>(std::move(answer));
  {
    // No check can replace the finding once the gate is ours.
    const auto pending = residual_.pending.Lock();
    if (!*pending || !(*pending)->IsAbout(block->groupName) || !TryBeginOperation()) return false;
  }
  if (Post(ManagerMessage::kDoOptmGroupResidual, BlockIn::kLParam, std::move(block))) return true;
  EndOperation();
  return false;
}

void CZiptoManager::OnDoOptmGroupResidual(const ResidualAnswer& answer) {
  ScopeExit giveGateBack{[this] { EndOperation(); }};
  std::optional<ResidualFinding> finding = std::exchange(*residual_.pending.Lock(), {});
  if (!finding) return;

  if (answer.remember) {
    const auto choice = answer.close ? ResidualChoice::kAlwaysClose : ResidualChoice::kNeverClose;
    userChoices_.SetAutoOptm(finding->groupName, static_cast<int>(choice));
  }
  if (answer.close && StartResidualOptimization(std::move(*finding))) giveGateBack.Dismiss();
}

bool CZiptoManager::StartResidualOptimization(ResidualFinding finding) {
  if (finding.IsEmpty()) return false;
  residual_.running = finding.Status();
  StartRunWithoutTarget(std::move(finding.plan));
  return true;
}

}  // namespace kelozipto
