// The scanned programs and services of one product, summed up as a group. A group never changes
// once it is in a map: a further member replaces it with a new one. So any thread may find a group
// and keep it while a scan fills the map. The map has a lock of its own.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "base/lock.h"
#include "kelozipto/interfaces.h"
#include "optimise/optm_item.h"

namespace kelozipto {

// What one item brings to its group.
struct GroupMember {
  const RuleRecord& rule;
  std::wstring path;
  Reason reason = Reason::kNone;
  int level = 0;
  int givenLevel = kNoLevel;  // What the deciding block of the rule said.
};

struct GroupSummary {
  std::wstring name;

  // Of the representative: the first member with the lowest sort value.
  int bestSort = -1;
  std::wstring path;
  int noncheck = 0;
  Reason representativeReason = Reason::kNone;
  int level = 0;

  // The most important finding among the members, and what its block said.
  Reason bestReason = Reason::kNone;
  int givenLevel = 0;

  int bestCategory = -1;  // The lowest.
  std::wstring alertText;

  void Add(const GroupMember& member);
};

// Takes a ranked reason that is more important than the group's best. True when it did.
bool ApplyCategoryPriority(GroupSummary& group, Reason reason);

class CGroupInfo final : public IGroupInfo {
 public:
  explicit CGroupInfo(GroupSummary summary) : summary_(std::move(summary)) {}

  BOOL IsHighSortGroup() const override;
  const wchar_t* GetName() const override { return summary_.name.c_str(); }
  const wchar_t* GetPath() const override { return summary_.path.c_str(); }
  BOOL IsChecked() const override;
  DWORD GetNonCheck() const override { return static_cast<DWORD>(summary_.noncheck); }
  DWORD Reserved(DWORD, DWORD, DWORD) override { return 0; }
  DWORD AddRef() override { return references_.Add(); }
  void Release() override;

  const GroupSummary& Summary() const { return summary_; }

 private:
  ~CGroupInfo() = default;

  const GroupSummary summary_;
  ReferenceCount references_;
};

struct GroupReleaser {
  void operator()(CGroupInfo* group) const { group->Release(); }
};

// Owns one reference; `release()` passes it on to the host.
using GroupRef = std::unique_ptr<CGroupInfo, GroupReleaser>;

class CGroupInfoMap {
 public:
  // Does nothing for a member whose rule names no group.
  void AddMember(const GroupMember& member);

  // Null when there is none. The name is compared with regard to case.
  GroupRef FindGroup(const std::wstring& name) const;

  void Clear() { groups_.Lock()->clear(); }

 private:
  Guarded<std::map<std::wstring, GroupRef>> groups_;
};

}  // namespace kelozipto
