// What closing an item entails beyond the item: the rest of its product, the start types that its
// rule asks for and, for a service, its process. Any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "optimise/group_record.h"
#include "optimise/optimise.h"
#include "optimise/optm_item.h"

namespace kelozipto {

struct ProductItems {
  std::vector<COptmProcess> programs;  // Never a shared service host.
  std::vector<COptmService> services;
};

// The members of a group. Names are compared without regard to case, and an empty one finds none.
ProductItems FindGroupItems(std::span<const GroupRecord> records, std::wstring_view groupName);

// The items whose group or description is one of the names, which are separated by bars.
ProductItems FindGroupExtItems(std::span<const GroupRecord> records, std::wstring_view names);

// Where the start types come among the actions. Each caller keeps the order that it always had.
enum class StartTypesAt { kFirst, kAfterGroup, kLast };

// Has the item's group ended and its further programs queued, and changes the start types that
// its rule names. A service's start types may name the service itself.
void ApplyRuleActions(IItemActions& actions, const COptmProcess& item, StartTypesAt startTypes);
void ApplyRuleActions(IItemActions& actions, const COptmService& item, StartTypesAt startTypes);

// Ends the process of a service that runs in a program of its own, and never a shared host.
void CloseServiceProcess(const COptmService& service);

}  // namespace kelozipto
