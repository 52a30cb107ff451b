#include <windows.h>

#include <memory>
#include <utility>

#include "frame/manager.h"
#include "frame/reported_process.h"
#include "optimise/process_closing.h"
#include "optimise/rule_actions.h"
#include "suite/service_start_type.h"

namespace kelozipto {

void CZiptoManager::KillProcess(const std::wstring& imagePath, const std::vector<DWORD>& pids) {
  // The processes themselves would be spared now, so their groups and services are too.
  if (stopping_) return;

  std::vector<ProcessIdentity> processes;
  std::vector<COptmProcess> items;
  for (const DWORD pid : pids) {
    KillTarget target = FindKillTarget(pid, imagePath);
    processes.push_back(target.process);
    if (target.item) items.push_back(std::move(*target.item));
  }
  PostKillRequest(imagePath, std::move(processes));
  for (const COptmProcess& item : items) ApplyRuleActions(*this, item, StartTypesAt::kLast);
}

CZiptoManager::KillTarget CZiptoManager::FindKillTarget(DWORD pid,
                                                        const std::wstring& imagePath) const {
  // The host names the id from the list it was shown, which may be older than the table's record.
  std::optional<COptmProcess> listed = FindScannedProcess(pid);
  std::optional<GroupRecord> record = groupTable_.GetGroupRecord(pid);
  if (listed && record && record->Identity() != listed->Identity()) record.reset();

  // Hosts write the image in many forms, or not at all, so the identity that the host was shown
  // decides alone: the process itself if it still runs, never a newcomer under the id. The table
  // may know a process that the host never saw, so there a text must not name another image. The
  // recorded process may have ended; what its rule asks for beyond it still follows.
  if (listed || (record && (imagePath.empty() || NamesImage(imagePath, record->imagePath)))) {
    const COptmProcess* item = record ? GetGroupRecordProcess(*record) : nullptr;
    const ProcessIdentity process = record ? record->Identity() : listed->Identity();
    return {process, item ? std::optional{*item} : std::move(listed)};
  }

  // Of any other id, the text is all there is to tell which process the host means.
  if (imagePath.empty()) return {{pid}, std::nullopt};
  return {IdentifyReportedProcess(pid, imagePath), std::nullopt};
}

void CZiptoManager::PostKillRequest(const std::wstring& imagePath,
                                    std::vector<ProcessIdentity> processes) {
  // A copy of the text and the list, as the message has always carried them. Nobody would learn
  // of a refusal, so the tick tries again.
  Post(ManagerMessage::kKillProcess, std::make_unique<std::wstring>(imagePath),
       std::make_unique<std::vector<ProcessIdentity>>(std::move(processes)), WhenRefused::kRetry);
}

void CZiptoManager::KillGroupProcesses(const std::wstring& groupName) {
  if (groupName.empty()) return;
  ProductItems members = FindGroupItems(groupTable_.ListGroupRecords(), groupName);
  // All at once, before one of them can restart another.
  for (const COptmProcess& program : members.programs) TerminateSameProcess(program.Identity());
  QueueOptimizedItems(std::move(members));
}

void CZiptoManager::QueueGroupExtItems(const std::wstring& names) {
  if (names.empty()) return;
  QueueOptimizedItems(FindGroupExtItems(groupTable_.ListGroupRecords(), names));
}

void CZiptoManager::QueueOptimizedItems(ProductItems items) {
  for (COptmProcess& program : items.programs) QueueOptimizedProcess(std::move(program));
  for (COptmService& service : items.services) QueueOptimizedService(std::move(service));
}

void CZiptoManager::ChangeServiceType(const std::wstring& serviceName, int startType) {
  ChangeServiceTypeByName(serviceName, startType);
}

void CZiptoManager::OptimizeProcessItem(const COptmProcess& item) {
  PostKillRequest(item.path, {item.Identity()});
  ApplyRuleActions(*this, item, StartTypesAt::kLast);
}

void CZiptoManager::OptimizeServiceItem(const COptmService& item) {
  serviceStopper_.RequestStop(item.serviceName);
  CloseServiceProcess(item);
  ApplyRuleActions(*this, item, StartTypesAt::kLast);
}

}  // namespace kelozipto
