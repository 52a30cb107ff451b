// Reads the rule out of an answer of the cloud. Any thread; every call has its own XML document.
#pragma once

#include <optional>
#include <string_view>

#include "model/rule_record.h"

namespace kelozipto {

// Nothing when the text is empty or not XML, or has no "js" node with an attribute. Nothing too
// while the configuration library is missing, and then `isUnread`, when given, is set: the text
// may hold a rule all the same. The key is left empty.
std::optional<RuleRecord> ParseRuleDescription(std::wstring_view description,
                                               bool* isUnread = nullptr);

}  // namespace kelozipto
