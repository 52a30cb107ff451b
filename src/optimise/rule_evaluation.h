// Decides from the pop-up, bundle and exec rules whether a program is closed at once or the user is
// told of it. Works on a record whose rule checks have run. Any thread; hold no lock.
#pragma once

#include "optimise/group_record.h"
#include "optimise/optimise.h"

namespace kelozipto {

// Each is true when the program is to be closed at once, and may leave a prompt with the table.
bool EvaluatePopRule(const Engine& engine, const GroupRecord& record);
bool EvaluateBindRule(const Engine& engine, const GroupRecord& record);
bool EvaluateExecRule(const Engine& engine, const GroupRecord& record);

// Has the process ended, unless it is a host that services share.
void RequestKill(const Engine& engine, const GroupRecord& record);

// The same, with the groups and the further programs that its rules name.
void OptimizeGroupRecordNow(const Engine& engine, const GroupRecord& record);

}  // namespace kelozipto
