// Reads the rule out of an answer of the cloud. Any thread; every call has its own XML document.
#pragma once

#include <optional>
#include <string_view>

#include "model/rule_record.h"

namespace kelozipto {

// Nothing when the text is not XML, or has no "js" node with an attribute. The key is left empty.
std::optional<RuleRecord> ParseRuleDescription(std::wstring_view description);

}  // namespace kelozipto
