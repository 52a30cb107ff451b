// Has the software manager offer an update for a program. Any thread.
#pragma once

#include <string>

#include "model/rule_record.h"

namespace kelozipto {

// At most once a minute, and only for a program whose file is there.
void LaunchPatchbell(const std::wstring& programPath, const RuleRecord& rule);

}  // namespace kelozipto
