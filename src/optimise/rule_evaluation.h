// Decides from the pop-up, bundle and exec rules whether a program is closed at once or the user is
// told of it. Works on a record whose rule checks have run. Any thread; hold no lock.
#pragma once

#include <string>

#include "optimise/group_record.h"
#include "optimise/optimise.h"

namespace kelozipto {

// Each gives the rules by which the program is to be closed at once, and may leave a prompt with
// the table.
Rules EvaluatePopRule(const Engine& engine, const GroupRecord& record);
Rules EvaluateBindRule(const Engine& engine, const GroupRecord& record);
Rules EvaluateExecRule(const Engine& engine, const GroupRecord& record);

// Has the process ended for the rule of `owner`. A host that services share stays, and only that
// owner's service is stopped.
void CloseForRule(const Engine& engine, const GroupRecord& record, const std::wstring& owner);

// The same for the `deciding` rules, with the groups and the further programs of all that goes.
void OptimizeGroupRecordNow(const Engine& engine, const GroupRecord& record, const Rules& deciding);

}  // namespace kelozipto
