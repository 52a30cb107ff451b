#include "optimise/group_info.h"

namespace kelozipto {
namespace {

constexpr int kHighSort = 200;

// A best value below 0 stands for none yet.
bool IsLower(int value, int best) { return best < 0 || value < best; }

}  // namespace

void GroupSummary::Add(const GroupMember& member) {
  const RuleRecord& rule = member.rule;
  if (IsLower(rule.groupsort, bestSort)) {
    bestSort = rule.groupsort;
    path = member.path;
    noncheck = rule.noncheck;
    representativeReason = member.reason;
    level = member.level;
  }

  const bool isBestCategory = IsLower(rule.category, bestCategory);
  if (isBestCategory) bestCategory = rule.category;
  if (!rule.alert_info.empty() && (isBestCategory || alertText.empty())) {
    alertText = rule.alert_info;
  }

  if (rule.groupselfshow == 0 && ApplyCategoryPriority(*this, member.reason)) {
    givenLevel = member.givenLevel;
  }
}

bool ApplyCategoryPriority(GroupSummary& group, Reason reason) {
  if (ReasonRank(reason) <= ReasonRank(group.bestReason)) return false;
  group.bestReason = reason;
  return true;
}

BOOL CGroupInfo::IsHighSortGroup() const { return summary_.bestSort >= kHighSort; }

BOOL CGroupInfo::IsChecked() const {
  if (summary_.bestReason != Reason::kNone && summary_.givenLevel >= 0) {
    return summary_.givenLevel >= kLevelPreselected;
  }
  return summary_.level >= kLevelPreselected || IsHighSortGroup();
}

void CGroupInfo::Release() {
  if (references_.DropLast()) delete this;
}

void CGroupInfoMap::AddMember(const GroupMember& member) {
  const std::wstring& name = member.rule.groupname;
  if (name.empty()) return;
  const auto groups = groups_.Lock();
  const GroupRef old = FindGroup(name);
  GroupSummary summary = old ? old->Summary() : GroupSummary{.name = name};
  summary.Add(member);
  groups->insert_or_assign(name, GroupRef{new CGroupInfo{std::move(summary)}});
}

GroupRef CGroupInfoMap::FindGroup(const std::wstring& name) const {
  const auto groups = groups_.Lock();
  const auto found = groups->find(name);
  if (found == groups->end()) return nullptr;
  found->second->AddRef();
  return GroupRef{found->second.get()};
}

}  // namespace kelozipto
