// Builds every kind of prompt for the network monitor's window. Pure functions.
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

#include "model/prompt_record.h"
#include "model/rule_record.h"
#include "suite/suite_versions.h"

namespace kelozipto {

// The program that a prompt is about.
struct PromptSubject {
  DWORD pid = 0;
  std::wstring_view imagePath;
};

// Tells of what one block of the rule has found, at that level.
PromptRecord BuildRulePrompt(const PromptSubject& program, const RuleRecord& rule,
                             const RuleLevelBlock& block, int level);

// The same for the CPU block, with its action where the window can offer one.
PromptRecord BuildCpuPrompt(const PromptSubject& program, const RuleRecord& rule, int level,
                            const PromptSupport& support);

// Nothing unless the rule asks for a prompt at that moment and the window can show it.
std::optional<PromptRecord> BuildStartPrompt(const PromptSubject& program, const RuleRecord& rule,
                                             const PromptSupport& support);
std::optional<PromptRecord> BuildExitPrompt(const PromptSubject& program, const RuleRecord& rule,
                                            const PromptSupport& support);

}  // namespace kelozipto
