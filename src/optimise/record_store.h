// The records of the group table, and what follows from them: which processes run an image, which
// are tracked, and their thresholds. All of that hangs on a process's one entry and goes with it.
// Any thread. Nothing outside is called under the lock, and no pointer leaves it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/lock.h"
#include "cloud/cloud.h"
#include "monitor/monitor.h"
#include "optimise/group_record.h"
#include "optimise/rule_checks.h"

namespace kelozipto {

// A copy of a record that has something to sample.
struct TrackedRecord {
  GroupRecord record;
  std::wstring imageKey;
  std::uint64_t version = 0;
};

class GroupRecordStore {
 public:
  // `onRemoved` hears, without the lock, the image path of each process that leaves the store.
  explicit GroupRecordStore(std::function<void(const std::wstring&)> onRemoved)
      : onRemoved_(std::move(onRemoved)) {}

  // Replaces whatever is kept under the record's process id. The image key is the path, in lower
  // case, of the image that the process really runs.
  void Store(GroupRecord record, std::wstring imageKey, const RuleCheckResult& checks);
  // Leaves a later process with the same id alone.
  void Remove(const ProcessIdentity& process);
  void ApplyServiceRule(DWORD pid, const std::wstring& serviceName, RulePtr rule);

  // What `read` makes of the record under this id. It runs under the lock.
  template <class Reader>
  auto Read(DWORD pid, Reader read) const
      -> std::optional<std::decay_t<std::invoke_result_t<Reader, const GroupRecord&>>> {
    const auto state = state_.Lock();
    const auto found = state->records.find(pid);
    if (found == state->records.end()) return std::nullopt;
    return std::invoke(read, found->second.record);
  }
  // `visit` runs under the lock.
  void ForEach(const std::function<void(const GroupRecord&)>& visit) const;

  // The key under which this very process, with this image and command line, is stored.
  std::optional<std::wstring> FindImageKey(const GroupRecord& record) const;
  DWORD CountInstances(const std::wstring& imageKey) const;
  // Of those, the ones that still run; the records of the others stay.
  DWORD CountLiveInstances(const std::wstring& imageKey) const;
  // The same after removing those that have ended.
  DWORD CountRunningInstances(const std::wstring& imageKey);

  std::vector<TrackedRecord> ListTracked() const;
  // False, and nothing changes, when the record was removed or stored again since it was copied.
  bool WriteBackStates(const TrackedRecord& sampled);

  RuleThresholds LowestThresholds() const;
  CpuWatch GetCpuWatch() const { return state_.Lock()->GetCpuWatch(); }
  WatchSummary GetWatchSummary() const;

 private:
  struct Entry {
    GroupRecord record;
    std::wstring imageKey;
    RuleCheckResult checks;
    std::uint64_t version = 0;
  };

  struct State {
    std::map<DWORD, Entry> records;
    std::map<std::wstring, std::set<ProcessIdentity>> pathPids;  // By image key.
    std::uint64_t lastVersion = 0;
    std::wstring lastCpuSummary;  // Stands while no process has a CPU threshold.

    CpuWatch GetCpuWatch() const;
    std::wstring CpuSummary() const;
    void KeepCpuSummary(const Entry& entry);
    void Unindex(const Entry& entry);
  };

  std::set<ProcessIdentity> InstancesOf(const std::wstring& imageKey) const;

  const std::function<void(const std::wstring&)> onRemoved_;
  Guarded<State> state_;
};

}  // namespace kelozipto
