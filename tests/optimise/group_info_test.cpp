#include "optimise/group_info.h"

#include <memory>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "optimise/group_rule.h"

namespace kelozipto {
namespace {

using enum Reason;

struct Member {
  int sort = 50;
  int level = 1;
  Reason reason = kNone;
  int givenLevel = kNoLevel;
  int category = 0;
  std::wstring alert;
  int selfShow = 0;
};

struct Groups {
  // The member's path is its number.
  COptmProcess Add(const Member& member) {
    COptmProcess item;
    item.SetRuleRecord(std::make_shared<RuleRecord>(RuleRecord{.groupname = L"Suite",
                                                               .groupsort = member.sort,
                                                               .category = member.category,
                                                               .alert_info = member.alert,
                                                               .groupselfshow = member.selfShow}));
    item.reason = member.reason;
    item.level = member.level;
    map.AddMember(
        {*item.rule, std::to_wstring(++count), member.reason, member.level, member.givenLevel});
    return item;
  }

  GroupRef Group() const { return map.FindGroup(L"Suite"); }

  CGroupInfoMap map;
  int count = 0;
};

TEST_CASE("A group is selected by the block behind its best reason, else by its representative") {
  const struct {
    std::vector<Member> members;
    std::wstring representative;
    BOOL highSort, checked;
  } cases[] = {
      {{{150, 2}, {90, 1}}, L"2", FALSE, FALSE},
      {{{150, 2}, {150, 1}}, L"1", FALSE, TRUE},
      {{{200, 1}, {300, 1}}, L"1", TRUE, TRUE},
      {{{250, 3, kPopups, 1}}, L"1", TRUE, FALSE},
      {{{50, 1, kPopups, 1}, {60, 2, kHighCpu, 2}}, L"1", FALSE, TRUE},
      {{{50, 1, kHighCpu, 1}, {60, 2, kHighCpu, 2}}, L"1", FALSE, FALSE},
      {{{50, 2, kPopups, 1}, {60, 1, kHighCpu, kNoLevel}}, L"1", FALSE, TRUE},
      {{{50, 1}, {60, 3, kManyProcesses, 3}}, L"1", FALSE, FALSE},
      {{{50, 1}, {60, 3, kHighCpu, 3, 0, L"", 1}}, L"1", FALSE, FALSE},
  };
  for (const auto& expected : cases) {
    CAPTURE(&expected - cases);
    Groups groups;
    for (const Member& member : expected.members) groups.Add(member);
    CHECK(groups.Group()->GetPath() == expected.representative);
    CHECK(groups.Group()->IsHighSortGroup() == expected.highSort);
    CHECK(groups.Group()->IsChecked() == expected.checked);
  }
}

TEST_CASE_FIXTURE(Groups, "A group's alert is that of its lowest category, or the first there is") {
  Add({.category = 2});
  Add({.category = 3, .alert = L"three"});
  Add({.category = 4, .alert = L"four"});
  Add({.category = 1});
  CHECK(Group()->Summary().alertText == L"three");
  Add({.category = 0, .alert = L"zero"});
  CHECK(Group()->Summary().alertText == L"zero");
}

TEST_CASE_FIXTURE(Groups, "A group that the host holds stays as it is through later scans") {
  Add({.sort = 250});
  const GroupRef held = Group();
  const wchar_t* const path = held->GetPath();
  Add({.sort = 10});
  map.Clear();

  CHECK_FALSE(Group());
  CHECK(held->GetPath() == path);
  CHECK(held->IsHighSortGroup());
  CHECK(held->AddRef() == 2);
  held->Release();
}

TEST_CASE_FIXTURE(Groups, "A member follows its group unless its rule shows it on its own") {
  const COptmProcess member = Add({.sort = 260, .level = 1, .category = 3});
  COptmProcess loner = Add({.sort = 270, .level = 1, .category = 3, .selfShow = 1});
  Add({.sort = 250, .level = 3, .category = 2, .alert = L"save"});

  GroupedView view = ApplyGroupRule(member, map);
  CHECK(std::vector<int>{view.checked, view.highSort, view.level, view.category} ==
        std::vector{1, 1, 3, 2});
  CHECK(view.alertText == L"save");
  CHECK(view.reason == kAdvised);
  CHECK(view.runReason == kNone);

  // A high-sort group is selected even against the block behind its reason.
  Add({.sort = 280, .reason = kHighCpu, .givenLevel = 1, .category = 3});
  CHECK(ApplyGroupRule(member, map).reason == kHighCpu);
  CHECK(ApplyGroupRule(member, map).checked == 1);

  view = ApplyGroupRule(loner, map);
  CHECK(std::vector<int>{view.checked, view.highSort, view.level} == std::vector{0, 0, 1});
  loner.checked = -1;
  view = ApplyGroupRule(loner, map);
  CHECK(std::vector<int>{view.checked, view.highSort, view.level} == std::vector{1, 1, 1});
  CHECK(view.reason == kNone);
}

TEST_CASE_FIXTURE(Groups, "A group whose representative has level 0 is hidden until a finding") {
  Add({.sort = 10, .level = 0});
  const COptmProcess member = Add({.level = 2});
  CHECK(ApplyGroupRule(member, map).hidden);
  CHECK_FALSE(ApplyGroupRule(Add({.selfShow = 1}), map).hidden);
  CHECK_FALSE(ApplyGroupRule(COptmProcess{}, map).hidden);

  Add({.level = 2, .reason = kHung, .givenLevel = 2});
  CHECK_FALSE(ApplyGroupRule(member, map).hidden);
}

}  // namespace
}  // namespace kelozipto
