#include "optimise/item_rating.h"

#include "base/text.h"
#include "cloud/icon_service.h"
#include "cloud/verdict_cache.h"
#include "monitor/game_mode.h"
#include "monitor/process_memory.h"
#include "optimise/group_info.h"
#include "optimise/group_table.h"
#include "optimise/live_subject.h"
#include "optimise/resource_rules.h"

namespace kelozipto {

RulePtr FindRuleOrAsk(const Engine& engine, const OptmItemData* held, const QueryOrigin& origin,
                      const std::function<Verdict()>& lookUp,
                      const std::function<void(CloudRequestInfo)>& ask) {
  const bool holdsRule = held && held->rule;
  const Verdict verdict = holdsRule ? engine.verdicts.LookupEntry(held->rule) : lookUp();
  if (verdict.needsRefresh) {
    ask(MakeVerdictRequest(holdsRule ? origin.heldRule : origin.lookedUp, verdict, origin.kind));
  }
  return verdict.rule;
}

void SetOnceParam(CloudRequestInfo& request) {
  const bool always = request.kind == CloudRequestInfo::Kind::kAlways;
  SetCloudRequestParam(request, L"js.once", always ? L"0" : L"1");
}

bool ScanPlan::Takes(const RuleRecord& rule) const {
  return !groupName || EqualsNoCase(rule.groupname, *groupName);
}

bool RateItem(const Engine& engine, const ScanPlan& plan, const RatingSubject& subject,
              OptmItemData& item) {
  const ScanOptions& options = plan.options;
  const RuleRecord& rule = item.GetRuleRecord();
  const LiveSubject live{engine, subject.process};

  const KeepOrClose decision = subject.evaluateConditions(rule, live, options.gameMode);
  SetReason(item, decision.reason);
  item.level = decision.actionLevel >= 0 ? decision.actionLevel : rule.Level(options.gameMode);
  item.givenLevel = decision.actionLevel;
  item.responseTime = decision.responseTime;
  if (options.withMemory) item.memory = subject.process.memory;
  if (!plan.groupName) {
    ApplyResourceBlocks(item, live, {subject.record, subject.owner, options.gameMode});
  }

  // An item that is left out still has its say in its group.
  if (options.groups) {
    options.groups->AddMember({rule, item.path, item.reason, item.level, item.givenLevel});
  }
  // Asking starts the download, so the icon is there by the time the item is worth listing.
  if (rule.softid != 0) item.iconPath = engine.icons.GetIconPath(rule.softid);
  if (item.level == 0 && !options.keepAll) return false;

  if (!options.withDescription) item.description.clear();
  item.category = rule.category;
  item.alertText = rule.alert_info;
  return true;
}

int RateUnderPresentLoad(const Engine& engine, const OptmItemData& item,
                         const std::wstring& owner) {
  if (!item.rule) return 0;
  const bool gameMode = engine.gameMode.IsOn();
  const GroupRecord record =
      engine.groupTable.GetGroupRecord(item.Identity()).value_or(GroupRecord{});
  const ProcessInfo process{
      .pid = item.pid,
      .path = item.path,
      .memory = item.memory != 0 ? item.memory : GetPrivateWorkingSet(item.pid)};

  OptmItemData rated{.level = item.rule->Level(gameMode), .rule = item.rule};
  ApplyResourceBlocks(
      rated, LiveSubject{engine, process},
      {.record = record, .owner = owner, .gameMode = gameMode, .limitsTraffic = gameMode});
  return rated.level;
}

}  // namespace kelozipto
