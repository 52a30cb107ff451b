#include "optimise/group_rule.h"

namespace kelozipto {
namespace {

// Where no member has a ranked finding, the representative speaks for the group.
Reason ReasonOf(const GroupSummary& group) {
  return group.bestReason != Reason::kNone ? group.bestReason : group.representativeReason;
}

void TakeSelection(GroupedView& view, const CGroupInfo& group) {
  view.highSort = group.IsHighSortGroup();
  view.checked = view.highSort || group.IsChecked();
}

void FollowGroup(GroupedView& view, const CGroupInfo& group) {
  const GroupSummary& summary = group.Summary();
  TakeSelection(view, group);
  view.runReason = ReasonOf(summary);
  view.reason = view.checked && view.runReason == Reason::kNone ? Reason::kAdvised : view.runReason;
  view.category = summary.bestCategory;
  view.alertText = summary.alertText;
  view.level = summary.level;
  view.hidden = summary.level == 0 && summary.givenLevel == 0;
}

}  // namespace

GroupedView ApplyGroupRule(const OptmItemData& item, const CGroupInfoMap& groups) {
  GroupedView view{.reason = item.reason,
                   .checked = item.checked,
                   .category = item.category,
                   .alertText = item.alertText,
                   .level = item.level,
                   .runReason = item.reason};
  const GroupRef group = groups.FindGroup(item.groupName);
  if (!group) return view;

  const bool selectionIsUnknown = item.checked < 0;
  if (item.GetRuleRecord().groupselfshow == 0) {
    FollowGroup(view, *group);
  } else if (selectionIsUnknown) {
    TakeSelection(view, *group);
  }
  return view;
}

}  // namespace kelozipto
