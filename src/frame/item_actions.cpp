#include <windows.h>

#include <memory>
#include <utility>

#include "frame/manager.h"
#include "optimise/process_closing.h"
#include "optimise/rule_actions.h"
#include "suite/service_start_type.h"

namespace kelozipto {

void CZiptoManager::KillProcess(const std::wstring& imagePath, const std::vector<DWORD>& pids) {
  // The processes themselves would be spared now, so their groups and services are too.
  if (stopping_) return;

  std::vector<ProcessIdentity> processes;
  // Taken first, since the table forgets a process once it has ended.
  std::vector<COptmProcess> items;
  for (const DWORD pid : pids) {
    const ProcessIdentity& process = processes.emplace_back(IdentifyProcess(pid));
    if (auto item = groupTable_.GetProcessItem(process)) items.push_back(std::move(*item));
  }
  PostKillRequest(imagePath, std::move(processes));
  for (const COptmProcess& item : items) ApplyRuleActions(*this, item);
}

void CZiptoManager::PostKillRequest(const std::wstring& imagePath,
                                    std::vector<ProcessIdentity> processes) {
  Post(ManagerMessage::kKillProcess, BlockIn::kWParam,
       std::make_unique<KillRequest>(imagePath, std::move(processes)));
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
  ApplyRuleActions(*this, item);
}

void CZiptoManager::OptimizeServiceItem(const COptmService& item) {
  serviceStopper_.RequestStop(item.serviceName);
  CloseServiceProcess(item);
  ApplyRuleActions(*this, item);
}

}  // namespace kelozipto
