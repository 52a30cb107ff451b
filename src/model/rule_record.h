// The cloud's rule for one program or service. Only the rule parser writes one; everyone else
// shares it read-only through a RulePtr, on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace kelozipto {

// What an advice level means, from the lowest level at which it holds.
constexpr int kNoLevel = -1;
constexpr int kLevelPreselected = 2;
constexpr int kLevelClosedByOneClick = 3;
constexpr int kLevelPrompt = 4;
constexpr int kLevelTimedPrompt = 5;
constexpr int kLevelCloseAtOnce = 6;

// In a rule's lists of names this stands for the rule's own program or service.
constexpr wchar_t kSelfName[] = L"{self}";

// One kind of finding, and how a program with that finding is rated.
struct RuleLevelBlock {
  bool enabled = false;
  int adv = 0;  // The block's own level where it gives one, else the rule's.
  int gameadv = 0;
  bool record = true;
  int givenAdv = kNoLevel;
  int givenGameadv = kNoLevel;
  std::wstring label;
  std::wstring des;

  int Level(bool gameMode) const { return gameMode ? gameadv : adv; }
  int GivenLevel(bool gameMode) const { return gameMode ? givenGameadv : givenAdv; }
  bool IsLabelled() const { return enabled && !label.empty(); }
};

// What a prompt offers to do.
struct RuleAction {
  std::wstring exe;
  std::wstring param;
  std::wstring url;
  std::wstring oktext;
  int timeout = 0;  // Seconds.
  int type = 0;
  std::wstring picurl;

  bool HasTarget() const { return !exe.empty() || !url.empty(); }
};

struct RuleThresholdBlock : RuleLevelBlock {
  int threshold = 0;  // Bytes per second, or a number of GDI objects.
  int duration = 0;   // Seconds.
};

struct RuleCpuBlock : RuleLevelBlock {
  bool notreport = false;
  int threshold = 20;  // Per cent.
  int duration = 6;    // Seconds.
  bool thresholdDefaulted = false;
  int altThreshold = 0;
  int altDuration = 0;
  RuleAction action{.timeout = 30};
};

struct RuleMulprocBlock : RuleLevelBlock {
  bool notreport = false;
  int count = 0;
  int duration = 0;  // Seconds.
};

struct RuleMemBlock : RuleLevelBlock {
  int lowDuration = 0;  // Seconds.
  int highDuration = 0;
  std::int64_t lowBytes = 200 << 20;
  int lowPercent = 0;  // Of the physical memory.
  std::int64_t highBytes = 500 << 20;
  int highPercent = 0;
};

struct RuleNet2Block : RuleLevelBlock {
  int threshold = 0;  // Bytes per second.
};

struct RuleActionBlock : RuleLevelBlock {
  RuleAction action{.timeout = 10};
};

struct RuleRecord {
  std::wstring name;
  std::wstring groupname;
  int groupsort = 0;
  int adv = 0;      // 0 to 6.
  int gameadv = 0;  // 0 to 3.
  int category = 0;
  std::wstring alert_info;
  bool hide15min = false;
  bool returnappvault = false;
  bool win10soft = false;
  int operation = 0;  // The event service hears of: 1 starts, 2 exits, 3 both.
  int delay = 0;      // Seconds before it does.
  std::wstring runproc;
  std::wstring existproc;
  std::wstring existsoft;
  std::wstring ids;
  int noncheck = 0;
  std::int64_t softid = 0;
  int groupselfshow = 0;  // Not 0: the program is shown and closed apart from its group.
  std::wstring groupext;  // Further programs to end with it, separated by bars.

  RuleLevelBlock dead{.enabled = true, .label = L"无响应"};
  RuleLevelBlock resp{.enabled = true, .label = L"运行卡"};
  RuleCpuBlock cpu{{.enabled = true, .label = L"CPU高"}};
  RuleActionBlock start;
  RuleActionBlock exit;
  RuleThresholdBlock io{{.enabled = true, .label = L"卡硬盘"}, 50 << 20};
  RuleThresholdBlock net{{.enabled = true, .label = L"占网络"}, 200 << 10};
  RuleThresholdBlock gdi{{.enabled = true, .label = L"高占用"}, 9000};
  RuleMulprocBlock mulproc;
  RuleLevelBlock pop;
  RuleLevelBlock bind{.enabled = true, .label = L"捆绑软件"};
  RuleMemBlock mem{{.enabled = true, .label = L"占内存"}};
  RuleLevelBlock run;
  RuleNet2Block net2;
  RuleLevelBlock vox;
  RuleLevelBlock nonwifi;
  RuleLevelBlock btsp;
  RuleLevelBlock exec;

  std::map<std::wstring, int> serviceStates;  // Service name to wanted start type.
  std::wstring serviceStateText;
  std::wstring key;  // Where the verdict cache keeps this rule.

  int Level(bool gameMode) const { return gameMode ? gameadv : adv; }
  bool ActsWithGroup() const { return !groupname.empty() && groupselfshow == 0; }
  bool ReportsStart() const { return operation == 1 || operation == 3; }
  bool ReportsExit() const { return operation == 2 || operation == 3; }
};

using RulePtr = std::shared_ptr<const RuleRecord>;

}  // namespace kelozipto
