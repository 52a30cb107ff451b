#include "monitor/process_sampler.h"

#include <set>
#include <utility>

#include "base/handle.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "base/window.h"
#include "monitor/audio_probe.h"
#include "monitor/process_memory.h"
#include "monitor/process_path_cache.h"
#include "suite/snapshot_provider.h"

namespace kelozipto {
namespace {

constexpr DWORD kIdlePid = 0;
constexpr std::size_t kMaxNameLength = 99;

// The processes that show the user a window; a tool window does not count.
struct WindowOwners {
  std::set<DWORD> visible;
  std::set<DWORD> hung;
};

WindowOwners FindWindowOwners() {
  WindowOwners owners;
  ForEachTopLevelWindow([&](HWND window) {
    if (IsWindowVisible(window) && !(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)) {
      const DWORD pid = ProcessIdOfWindow(window);
      owners.visible.insert(pid);
      if (IsHungAppWindow(window)) owners.hung.insert(pid);
    }
    return true;
  });
  return owners;
}

ProcessInfo DescribeImage(const ProcessIdentity& identity, std::wstring_view name) {
  ProcessInfo info{.pid = identity.pid, .creationTime = identity.creationTime};
  info.name = name.empty() ? Format(L"Unkown[%d]", identity.pid)
                           : std::wstring{name.substr(0, kMaxNameLength)};
  info.path = ProcessPathCache::Instance().PathOf(identity, info.name);
  return info;
}

ProcessInfo FillProcessInfoFromEntry(const SystemProcess& entry, const WindowOwners& windows) {
  if (entry.pid == kIdlePid) {
    return {.name = L"System Idle Process", .memory = GetPrivateWorkingSet(entry)};
  }
  ProcessInfo info = DescribeImage({entry.pid, entry.creationTime}, entry.imageName);
  info.memory = GetPrivateWorkingSet(entry);
  info.hasHungWindow = windows.hung.contains(entry.pid);
  info.hasVisibleWindow = windows.visible.contains(entry.pid);
  info.parentPid = entry.parentPid;
  return info;
}

ProcessInfo FillProcessInfoFromProcess(const SnapshotEntry& entry) {
  ProcessInfo info =
      DescribeImage({entry.pid, IdentifyProcess(entry.pid).creationTime}, entry.exeName);
  info.memory = GetPrivateWorkingSet(entry.pid);
  info.parentPid = entry.parentPid;
  return info;
}

std::vector<ProcessInfo> WalkProcesses() {
  std::vector<ProcessInfo> processes;
  ProcessSnapshot snapshot = CreateProcessSnapshot();
  while (const auto entry = snapshot.Next()) {
    if (!IsSystemPid(entry->pid)) processes.push_back(FillProcessInfoFromProcess(*entry));
  }
  return processes;
}

void ForgetPathsOfOthers(const std::vector<ProcessInfo>& processes) {
  std::set<DWORD> pids;
  for (const ProcessInfo& process : processes) pids.insert(process.pid);
  ProcessPathCache::Instance().KeepOnly(pids);
}

}  // namespace

CProcessSampler::CProcessSampler(ListSource takeList) : takeList_(std::move(takeList)) {}

std::vector<ProcessInfo> CProcessSampler::BuildProcessList() {
  return ListProcesses(Ended::kLeaveOut);
}

std::vector<Pooled<ProcessInfo>> CProcessSampler::BuildProcessListPooled() {
  std::vector<Pooled<ProcessInfo>> records;
  for (ProcessInfo& process : ListProcesses(Ended::kKeep)) {
    *records.emplace_back(pool_.Get()) = std::move(process);
  }
  return records;
}

std::vector<ProcessInfo> CProcessSampler::ListProcesses(Ended ended) const {
  const WindowOwners windows = FindWindowOwners();
  GetWindowsVolume().Refresh();

  std::vector<ProcessInfo> processes;
  if (const auto list = takeList_()) {
    processes.reserve(list->size());
    for (const SystemProcess& entry : *list) {
      if (ended == Ended::kKeep || entry.pid == kIdlePid || ProcessExists(entry.pid)) {
        processes.push_back(FillProcessInfoFromEntry(entry, windows));
      }
    }
  } else {
    processes = WalkProcesses();
  }
  ForgetPathsOfOthers(processes);
  return processes;
}

const SystemProcess* FindTopMemoryProcess(std::span<const SystemProcess> processes) {
  const SystemProcess* top = nullptr;
  for (const SystemProcess& process : processes) {
    if (process.pid == kIdlePid || process.imageName.empty()) continue;
    if (process.privateWorkingSet > (top ? top->privateWorkingSet : 0)) top = &process;
  }
  return top;
}

bool ProcessExists(DWORD pid) {
  const UniqueHandle process{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)};
  return process || GetLastError() == ERROR_ACCESS_DENIED;
}

bool IsProcessNameRunning(std::wstring_view exeName) {
  ProcessSnapshot snapshot = CreateProcessSnapshot();
  while (const auto process = snapshot.Next()) {
    if (EqualsNoCase(process->exeName, exeName)) return true;
  }
  return false;
}

std::optional<std::map<std::wstring, DWORD>> CountProcessesByName() {
  ProcessSnapshot snapshot = CreateProcessSnapshot();
  if (!snapshot) return std::nullopt;
  std::map<std::wstring, DWORD> counts;
  while (const auto process = snapshot.Next()) {
    if (!IsSystemPid(process->pid)) ++counts[ToLower(process->exeName)];
  }
  return counts;
}

}  // namespace kelozipto
