// Tells the cloud of programs and services that run in many instances or keep the processors busy,
// and remembers what it has told. Any thread; the locks are not held while a question is queued.
// Only the latest few thousand names are remembered: one forgotten may be told of once more.
#pragma once

#include <windows.h>

#include <cstddef>
#include <set>
#include <string>

#include "base/bounded_map.h"
#include "base/lock.h"
#include "optimise/group_record.h"
#include "optimise/optimise.h"

namespace kelozipto {

class UsageReports {
 public:
  explicit UsageReports(const Engine& engine) : engine_(engine) {}

  // Both queue their questions without waking the cloud query service, and are true when there
  // was one.
  bool ReportInstances(const GroupRecord& record, const std::wstring& imageKey, DWORD count);
  bool ReportBusy(const GroupRecord& record, DWORD cpuPercent);

 private:
  bool ClaimInstanceCount(const std::wstring& name, DWORD count, bool repeats);
  bool ClaimBusyName(const std::wstring& name);

  static constexpr std::size_t kMaxNames = 2000;

  const Engine& engine_;
  // Both by service name or image path.
  Guarded<BoundedMap<std::wstring, std::set<DWORD>>> reportedInstances_{
      BoundedMap<std::wstring, std::set<DWORD>>{kMaxNames}};
  Guarded<BoundedSet<std::wstring>> queriedNames_{BoundedSet<std::wstring>{kMaxNames}};
};

}  // namespace kelozipto
