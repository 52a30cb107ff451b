#include "optimise/record_store.h"

#include <algorithm>

#include "base/text.h"
#include "optimise/anomaly_rules.h"

namespace kelozipto {
namespace {

constexpr DWORD kLowCpuThresholdPercent = 20;

}  // namespace

void GroupRecordStore::Store(GroupRecord record, std::wstring imageKey,
                             const RuleCheckResult& checks) {
  const ProcessIdentity process = record.Identity();
  const auto state = state_.Lock();
  if (const auto old = state->records.find(process.pid); old != state->records.end()) {
    if (checks.thresholds.minCpu == 0) state->KeepCpuSummary(old->second);
    state->Unindex(old->second);
  }
  state->pathPids[imageKey].insert(process);
  state->records.insert_or_assign(
      process.pid, Entry{std::move(record), std::move(imageKey), checks, ++state->lastVersion});
}

void GroupRecordStore::Remove(const ProcessIdentity& process) {
  std::wstring imagePath;
  {
    const auto state = state_.Lock();
    const auto found = state->records.find(process.pid);
    if (found == state->records.end() || found->second.record.Identity() != process) return;
    state->KeepCpuSummary(found->second);
    state->Unindex(found->second);
    imagePath = std::move(found->second.record.imagePath);
    state->records.erase(found);
  }
  onRemoved_(imagePath);
}

void GroupRecordStore::ApplyServiceRule(DWORD pid, const std::wstring& serviceName, RulePtr rule) {
  const auto state = state_.Lock();
  const auto found = state->records.find(pid);
  if (found == state->records.end()) return;
  ApplyRuleToGroupService(found->second.record, serviceName, std::move(rule));
}

void GroupRecordStore::ForEach(const std::function<void(const GroupRecord&)>& visit) const {
  const auto state = state_.Lock();
  for (const auto& [pid, entry] : state->records) visit(entry.record);
}

std::optional<std::wstring> GroupRecordStore::FindImageKey(const GroupRecord& record) const {
  const auto state = state_.Lock();
  const auto found = state->records.find(record.pid);
  if (found == state->records.end()) return std::nullopt;
  const GroupRecord& stored = found->second.record;
  if (stored.Identity() != record.Identity() || stored.imagePath != record.imagePath ||
      stored.commandLine != record.commandLine) {
    return std::nullopt;
  }
  return found->second.imageKey;
}

DWORD GroupRecordStore::CountInstances(const std::wstring& imageKey) const {
  const auto state = state_.Lock();
  const auto found = state->pathPids.find(imageKey);
  return found != state->pathPids.end() ? found->second.size() : 0;
}

std::set<ProcessIdentity> GroupRecordStore::InstancesOf(const std::wstring& imageKey) const {
  const auto state = state_.Lock();
  const auto found = state->pathPids.find(imageKey);
  return found != state->pathPids.end() ? found->second : std::set<ProcessIdentity>{};
}

DWORD GroupRecordStore::CountLiveInstances(const std::wstring& imageKey) const {
  return static_cast<DWORD>(std::ranges::count_if(InstancesOf(imageKey), IsSameProcess));
}

DWORD GroupRecordStore::CountRunningInstances(const std::wstring& imageKey) {
  for (const ProcessIdentity& process : InstancesOf(imageKey)) {
    if (!IsSameProcess(process)) Remove(process);
  }
  return CountInstances(imageKey);
}

std::vector<TrackedRecord> GroupRecordStore::ListTracked() const {
  std::vector<TrackedRecord> tracked;
  const auto state = state_.Lock();
  for (const auto& [pid, entry] : state->records) {
    if (entry.checks.active) tracked.push_back({entry.record, entry.imageKey, entry.version});
  }
  return tracked;
}

bool GroupRecordStore::WriteBackStates(const TrackedRecord& sampled) {
  const auto state = state_.Lock();
  const auto found = state->records.find(sampled.record.pid);
  if (found == state->records.end() || found->second.version != sampled.version) return false;
  CopyAnomalyStates(found->second.record, sampled.record);
  return true;
}

RuleThresholds GroupRecordStore::LowestThresholds() const {
  RuleThresholds lowest;
  const auto state = state_.Lock();
  for (const auto& [pid, entry] : state->records) {
    const RuleThresholds& own = entry.checks.thresholds;
    lowest = {LowerThreshold(lowest.minCpu, own.minCpu), LowerThreshold(lowest.minIo, own.minIo),
              LowerThreshold(lowest.minNet, own.minNet)};
  }
  return lowest;
}

WatchSummary GroupRecordStore::GetWatchSummary() const {
  const auto state = state_.Lock();
  const auto tracked = std::ranges::count_if(
      state->records, [](const auto& stored) { return stored.second.checks.active; });
  return {state->CpuSummary(), Format(L"%d|%u", tracked, state->records.size())};
}

CpuWatch GroupRecordStore::State::GetCpuWatch() const {
  CpuWatch watch;
  for (const auto& [pid, entry] : records) {
    const DWORD threshold = entry.checks.thresholds.minCpu;
    if (threshold == 0) continue;
    watch.minCpu = LowerThreshold(watch.minCpu, threshold);
    watch.pids.push_back(pid);
    if (threshold < kLowCpuThresholdPercent) watch.lowThresholdPids.push_back(pid);
  }
  return watch;
}

std::wstring GroupRecordStore::State::CpuSummary() const {
  const CpuWatch watch = GetCpuWatch();
  if (watch.minCpu == 0) return lastCpuSummary;
  return Format(L"%lu|%u(%u)|%u", watch.minCpu, watch.pids.size(), watch.lowThresholdPids.size(),
                records.size());
}

// Before an entry loses its CPU threshold, which may be the last one.
void GroupRecordStore::State::KeepCpuSummary(const Entry& entry) {
  if (entry.checks.thresholds.minCpu != 0) lastCpuSummary = CpuSummary();
}

void GroupRecordStore::State::Unindex(const Entry& entry) {
  const auto instances = pathPids.find(entry.imageKey);
  if (instances == pathPids.end()) return;
  instances->second.erase(entry.record.Identity());
  if (instances->second.empty()) pathPids.erase(instances);
}

}  // namespace kelozipto
