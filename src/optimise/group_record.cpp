#include "optimise/group_record.h"

#include <utility>

namespace kelozipto {

const COptmProcess* GetGroupRecordProcess(const GroupRecord& record) {
  return record.pid != 0 && record.process.pid != 0 ? &record.process : nullptr;
}

const COptmService* GetGroupRecordService(const GroupRecord& record, const std::wstring& name) {
  const auto found = record.services.find(name);
  return found != record.services.end() ? &found->second : nullptr;
}

void SetGroupRecordService(GroupRecord& record, COptmService service) {
  const std::wstring name = service.serviceName;
  record.services.insert_or_assign(name, std::move(service));
}

void ApplyRuleToGroupService(GroupRecord& record, const std::wstring& name, RulePtr rule) {
  const auto found = record.services.find(name);
  if (found != record.services.end()) found->second.SetRuleRecord(std::move(rule));
}

const RuleState* FindFiredState(const RuleStates& states, const std::wstring& owner) {
  const auto found = states.find(owner);
  return found != states.end() && found->second.fired ? &found->second : nullptr;
}

}  // namespace kelozipto
