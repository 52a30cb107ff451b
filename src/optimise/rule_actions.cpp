#include "optimise/rule_actions.h"

#include <algorithm>

#include "base/paths.h"
#include "base/text.h"
#include "monitor/process_image.h"
#include "optimise/process_closing.h"
#include "optimise/process_protection.h"

namespace kelozipto {
namespace {

// The record says which process an item stands for.
template <class Item>
Item& AddItem(std::vector<Item>& items, const Item& item, const GroupRecord& record) {
  Item& added = items.emplace_back(item);
  added.pid = record.pid;
  added.creationTime = record.creationTime;
  return added;
}

ProductItems FindItems(std::span<const GroupRecord> records, const auto& matches) {
  ProductItems found;
  for (const GroupRecord& record : records) {
    if (matches(record.process) && !IsSharedHost(record.imagePath)) {
      AddItem(found.programs, record.process, record);
    }
    for (const auto& [name, service] : record.services) {
      if (matches(service)) AddItem(found.services, service, record).hostPath = record.imagePath;
    }
  }
  return found;
}

// A program has no service of its own, so its `ownService` is empty.
void ChangeServiceTypes(IItemActions& actions, const RuleRecord& rule,
                        const std::wstring& ownService) {
  for (const auto& [listed, startType] : rule.serviceStates) {
    const std::wstring& name = listed == kSelfName ? ownService : listed;
    if (!name.empty()) actions.ChangeServiceType(name, startType);
  }
}

void FollowRule(IItemActions& actions, const OptmItemData& item, const std::wstring& ownService,
                StartTypesAt startTypes) {
  const RuleRecord& rule = item.GetRuleRecord();
  const auto changeStartTypesAt = [&](StartTypesAt here) {
    if (startTypes == here) ChangeServiceTypes(actions, rule, ownService);
  };
  changeStartTypesAt(StartTypesAt::kFirst);
  if (!item.ownOnly && rule.ActsWithGroup()) actions.KillGroupProcesses(item.groupName);
  changeStartTypesAt(StartTypesAt::kAfterGroup);
  if (!rule.groupext.empty()) actions.QueueGroupExtItems(rule.groupext);
  changeStartTypesAt(StartTypesAt::kLast);
}

// Of a process that may not be opened only the name is known.
std::wstring LiveImageOf(DWORD pid) {
  const std::wstring path = GetProcessImagePath(pid);
  return path.empty() ? GetProcessBaseName(pid) : path;
}

}  // namespace

ProductItems FindGroupItems(std::span<const GroupRecord> records, std::wstring_view groupName) {
  if (groupName.empty()) return {};
  return FindItems(
      records, [&](const OptmItemData& item) { return EqualsNoCase(item.groupName, groupName); });
}

ProductItems FindGroupExtItems(std::span<const GroupRecord> records, std::wstring_view names) {
  const std::vector<std::wstring> wanted = Split(names, L'|');
  return FindItems(records, [&](const OptmItemData& item) {
    return std::ranges::any_of(wanted, [&](const std::wstring& name) {
      return EqualsNoCase(item.groupName, name) || EqualsNoCase(item.description, name);
    });
  });
}

void ApplyRuleActions(IItemActions& actions, const COptmProcess& item, StartTypesAt startTypes) {
  FollowRule(actions, item, {}, startTypes);
}

void ApplyRuleActions(IItemActions& actions, const COptmService& item, StartTypesAt startTypes) {
  FollowRule(actions, item, item.serviceName, startTypes);
}

void CloseServiceProcess(const COptmService& service) {
  const std::wstring& image = service.hostPath.empty() ? service.path : service.hostPath;
  if (!EqualsNoCase(ExtensionOf(image), L".exe") || IsSharedHost(image)) return;
  // A service library can be named like a program, so the process itself has the last word.
  if (IsSharedHost(LiveImageOf(service.pid))) return;
  CloseOrKillProcess(service.Identity());
}

}  // namespace kelozipto
