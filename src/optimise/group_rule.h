// How a scanned item is shown and chosen once its product group has had its say. Any thread.
#pragma once

#include <string>

#include "optimise/group_info.h"
#include "optimise/optm_item.h"

namespace kelozipto {

// Each field is the group's for an item that acts with its group, and otherwise the item's own.
struct GroupedView {
  Reason reason = Reason::kNone;  // As shown: a selected member of a group always has one.
  int checked = 0;
  bool highSort = false;  // Selected because its group is a high-sort group.
  int category = 0;
  std::wstring alertText;

  // What a run goes by when it chooses items by itself.
  int level = 0;
  Reason runReason = Reason::kNone;

  bool hidden = false;  // Nothing speaks for closing its group, so the host's list leaves it out.
};

GroupedView ApplyGroupRule(const OptmItemData& item, const CGroupInfoMap& groups);

}  // namespace kelozipto
