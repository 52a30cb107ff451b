#include "optimise/prompts.h"

#include <array>
#include <string>

#include "base/text.h"

namespace kelozipto {
namespace {

constexpr DWORD kTimedPromptSeconds = 30;

// The prompt types for an action's types 1 to 5.
using Styles = std::array<PromptType, 5>;
constexpr Styles kNoticeStyles = {PromptType::kStyle1, PromptType::kStyle2, PromptType::kStyle3,
                                  PromptType::kStyle4, PromptType::kStyle5};
constexpr Styles kCpuStyles = {PromptType::kStyle1, PromptType::kStyle2, PromptType::kStyle3,
                               PromptType::kStyle4, PromptType::kStyle1};

const std::wstring& DisplayNameOf(const RuleRecord& rule) {
  const bool ownNameFirst = rule.groupselfshow != 0 && !rule.name.empty();
  return ownNameFirst || rule.groupname.empty() ? rule.name : rule.groupname;
}

PromptRecord MakePrompt(PromptType type, const PromptSubject& program, const RuleRecord& rule,
                        const RuleLevelBlock& block) {
  PromptRecord prompt{};
  prompt.size = sizeof prompt;
  prompt.type = type;
  prompt.pid = program.pid;
  CopyToField(prompt.path, program.imagePath);
  CopyToField(prompt.text, block.des);
  CopyToField(prompt.displayName, DisplayNameOf(rule));
  return prompt;
}

void AddAction(PromptRecord& prompt, const RuleRecord& rule, const RuleAction& action,
               const PromptSupport& support, const Styles& styles) {
  CopyToField(prompt.exe, action.exe);
  CopyToField(prompt.param, action.param);
  CopyToField(prompt.url, action.url);
  CopyToField(prompt.okText, action.oktext);
  CopyToField(prompt.ids, rule.ids);
  CopyToField(prompt.picUrl, action.picurl);
  prompt.timeoutSeconds = static_cast<DWORD>(action.timeout);
  if (support.types && action.type >= 1 && action.type <= std::ssize(styles)) {
    prompt.type = styles[static_cast<std::size_t>(action.type - 1)];
  }
}

std::optional<PromptRecord> BuildNoticePrompt(PromptType type, const PromptSubject& program,
                                              const RuleRecord& rule, const RuleActionBlock& block,
                                              const PromptSupport& support) {
  if (!support.actions || !block.enabled || !block.action.HasTarget() || block.adv < kLevelPrompt) {
    return std::nullopt;
  }
  PromptRecord prompt = MakePrompt(type, program, rule, block);
  AddAction(prompt, rule, block.action, support, kNoticeStyles);
  return prompt;
}

}  // namespace

PromptRecord BuildRulePrompt(const PromptSubject& program, const RuleRecord& rule,
                             const RuleLevelBlock& block, int level) {
  PromptRecord prompt = MakePrompt(PromptType::kRule, program, rule, block);
  prompt.timeoutSeconds = level == kLevelTimedPrompt ? kTimedPromptSeconds : 0;
  prompt.value = block.record;
  return prompt;
}

PromptRecord BuildCpuPrompt(const PromptSubject& program, const RuleRecord& rule, int level,
                            const PromptSupport& support) {
  PromptRecord prompt = BuildRulePrompt(program, rule, rule.cpu, level);
  const bool offersAction = support.actions && rule.cpu.action.HasTarget();
  prompt.type = offersAction ? PromptType::kCpuAction : PromptType::kCpu;
  if (offersAction) AddAction(prompt, rule, rule.cpu.action, support, kCpuStyles);
  return prompt;
}

std::optional<PromptRecord> BuildStartPrompt(const PromptSubject& program, const RuleRecord& rule,
                                             const PromptSupport& support) {
  return BuildNoticePrompt(PromptType::kStart, program, rule, rule.start, support);
}

std::optional<PromptRecord> BuildExitPrompt(const PromptSubject& program, const RuleRecord& rule,
                                            const PromptSupport& support) {
  if (rule.exit.des.empty()) return std::nullopt;
  return BuildNoticePrompt(PromptType::kExit, program, rule, rule.exit, support);
}

}  // namespace kelozipto
