#include "optimise/keep_or_close.h"

#include <utility>

namespace kelozipto {
namespace {

bool IsOffWireless(const RuleRecord& rule, const IConditions& subject) {
  return rule.nonwifi.enabled && !subject.IsWireless();
}

bool HasLittleTraffic(const RuleRecord& rule, const IConditions& subject) {
  if (rule.net2.threshold <= 0) return false;
  const auto rate = subject.SecondRate();
  return rate && std::cmp_less(*rate, rule.net2.threshold);
}

bool IsSilent(const RuleRecord& rule, const IConditions& subject) {
  return rule.vox.enabled && !subject.IsPlayingSound();
}

bool IsBundled(const RuleRecord& rule, const IConditions& subject) {
  return rule.bind.IsLabelled() && subject.IsRecentBundleItem(rule.softid);
}

KeepOrClose ByRuleLevel(const RuleRecord& rule, bool gameMode) {
  return {rule.Level(gameMode) >= kLevelPreselected ? Reason::kAdvised : Reason::kNone};
}

}  // namespace

KeepOrClose EvaluateProcessRules(const RuleRecord& rule, const IConditions& program,
                                 bool gameMode) {
  const auto by = [gameMode](const RuleLevelBlock& block, Reason reason, DWORD responseTime = 0) {
    return KeepOrClose{reason, block.GivenLevel(gameMode), responseTime};
  };
  const bool inBackground = !program.HasVisibleWindow();

  if (inBackground && rule.btsp.enabled) return by(rule.btsp, Reason::kCondition);
  if (IsOffWireless(rule, program)) return by(rule.nonwifi, Reason::kCondition);
  if (inBackground && HasLittleTraffic(rule, program)) return by(rule.net2, Reason::kCondition);
  if (IsSilent(rule, program)) return by(rule.vox, Reason::kCondition);
  if (IsBundled(rule, program)) return by(rule.bind, Reason::kBundled);
  if (rule.run.IsLabelled() && program.IsStartupItemWhileBooting()) {
    return by(rule.run, Reason::kStartup);
  }
  if (rule.dead.IsLabelled() && program.HasHungWindow()) return by(rule.dead, Reason::kHung);
  if (const auto time = rule.resp.IsLabelled() ? program.SlowResponseTime() : std::nullopt) {
    return by(rule.resp, Reason::kSlowResponse, *time);
  }
  if (rule.pop.IsLabelled()) return by(rule.pop, Reason::kPopups);
  return ByRuleLevel(rule, gameMode);
}

KeepOrClose EvaluateServiceRules(const RuleRecord& rule, const IConditions& service,
                                 bool gameMode) {
  const auto by = [gameMode](const RuleLevelBlock& block, Reason reason) {
    return KeepOrClose{reason, block.Level(gameMode)};
  };

  if (IsSilent(rule, service)) return by(rule.vox, Reason::kCondition);
  if (IsOffWireless(rule, service)) return by(rule.nonwifi, Reason::kCondition);
  if (rule.pop.IsLabelled()) return by(rule.pop, Reason::kPopups);
  if (IsBundled(rule, service)) return by(rule.bind, Reason::kBundled);
  if (HasLittleTraffic(rule, service)) return by(rule.net2, Reason::kCondition);
  return ByRuleLevel(rule, gameMode);
}

}  // namespace kelozipto
