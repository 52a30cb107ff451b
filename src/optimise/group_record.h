// The group table's entry for one running process: who it is, its item, the services that it hosts
// and how far each of its rules is from firing. A plain value, copied into and out of the table.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/process.h"
#include "model/rule_record.h"
#include "optimise/optm_item.h"

namespace kelozipto {

// A rule's owner is the name of a hosted service, or this for the process itself.
constexpr wchar_t kOwnRule[] = L"";

// One rule's threshold and the samples that have been at or over it.
struct RuleState {
  bool fired = false;
  std::int64_t threshold = 0;
  int duration = 0;  // Seconds.
  std::int64_t lastValue = 0;
  DWORD lastUp = 0;  // For traffic, the two rates that make up lastValue.
  DWORD lastDown = 0;
  DWORD sampleCount = 0;
};

using RuleStates = std::map<std::wstring, RuleState>;  // By owner.
using Rules = std::map<std::wstring, RulePtr>;         // By owner.

struct GroupRecord {
  DWORD pid = 0;
  std::uint64_t creationTime = 0;
  std::wstring imagePath;
  std::wstring commandLine;
  DWORD parentPid = 0;

  DWORD alertBits = 0;
  Milliseconds sampleIntervalMs{4000};
  RuleStates cpuStates;
  RuleStates ioStates;
  RuleStates memLowStates;
  RuleStates memHighStates;
  RuleStates netStates;
  RuleStates deadStates;
  RuleStates gdiStates;
  RuleStates mulprocStates;

  COptmProcess process;                           // Its id is 0 until a scan has filled it.
  std::map<std::wstring, COptmService> services;  // By internal name.
  Rules rules;
  bool gameModeAtCheck = false;
  std::uint64_t cpuTimeTotal = 0;

  ProcessIdentity Identity() const { return {pid, creationTime}; }
};

using GroupRecords = std::map<DWORD, GroupRecord>;  // By process id.

// The record's items, or null where it has none. They point into the record.
const COptmProcess* GetGroupRecordProcess(const GroupRecord& record);
const COptmService* GetGroupRecordService(const GroupRecord& record, const std::wstring& name);

void SetGroupRecordService(GroupRecord& record, COptmService service);

// Gives a hosted service the rule with its names; does nothing for any other service.
void ApplyRuleToGroupService(GroupRecord& record, const std::wstring& name, RulePtr rule);

// The owner's state if it has fired, else null.
const RuleState* FindFiredState(const RuleStates& states, const std::wstring& owner);

}  // namespace kelozipto
