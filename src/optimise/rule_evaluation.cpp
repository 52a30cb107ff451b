#include "optimise/rule_evaluation.h"

#include "monitor/game_mode.h"
#include "optimise/bundle_log.h"
#include "optimise/group_table.h"
#include "optimise/program_options.h"
#include "optimise/prompts.h"
#include "optimise/rule_actions.h"

namespace kelozipto {
namespace {

// The settings file is read only for the two levels at which the user has a say.
bool ActOnFinding(const Engine& engine, const GroupRecord& record, const RuleRecord& rule,
                  const RuleLevelBlock& block, int level) {
  if (level < kLevelPrompt) return false;
  if (level >= kLevelCloseAtOnce) return true;

  const ProgramOption option = GetProgramOption(record.imagePath, GetNetmopPath());
  if (option == ProgramOption::kAlwaysClose) return true;
  if (option != ProgramOption::kNeverPrompt && !block.des.empty() &&
      !engine.hostView.IsInfoWindowRegistered()) {
    engine.groupTable.StorePendingPrompt(
        BuildRulePrompt({record.pid, record.imagePath}, rule, block, level));
  }
  return false;
}

bool EvaluateBundledBlock(const Engine& engine, const GroupRecord& record,
                          RuleLevelBlock RuleRecord::*which) {
  bool close = false;
  for (const auto& [owner, rule] : record.rules) {
    const RuleLevelBlock& block = *rule.*which;
    if (!block.enabled || !engine.bundleLog.IsRecentBundle(record.imagePath, rule->softid))
      continue;
    close |= ActOnFinding(engine, record, *rule, block, block.Level(engine.gameMode.IsOn()));
  }
  return close;
}

}  // namespace

bool EvaluatePopRule(const Engine& engine, const GroupRecord& record) {
  bool close = false;
  for (const auto& [owner, rule] : record.rules) {
    const bool gameMode = engine.gameMode.IsOn();
    close |= rule->Level(gameMode) == kLevelCloseAtOnce;
    if (rule->pop.enabled) {
      close |= ActOnFinding(engine, record, *rule, rule->pop, rule->pop.Level(gameMode));
    }
  }
  return close;
}

bool EvaluateBindRule(const Engine& engine, const GroupRecord& record) {
  return EvaluateBundledBlock(engine, record, &RuleRecord::bind);
}

bool EvaluateExecRule(const Engine& engine, const GroupRecord& record) {
  return EvaluateBundledBlock(engine, record, &RuleRecord::exec);
}

void RequestKill(const Engine& engine, const GroupRecord& record) {
  // One service's rule must not take the system's services down with it.
  if (!record.services.empty() && IsSharedHost(record.imagePath)) return;
  engine.actions.PostKillRequest(record.imagePath, {record.Identity()});
}

void OptimizeGroupRecordNow(const Engine& engine, const GroupRecord& record) {
  RequestKill(engine, record);
  for (const auto& [owner, rule] : record.rules) {
    if (rule->ActsWithGroup()) engine.workQueue.QueueGroupToKill(rule->groupname);
    if (!rule->groupext.empty()) engine.workQueue.QueueGroupExtNames(rule->groupext);
  }
}

}  // namespace kelozipto
