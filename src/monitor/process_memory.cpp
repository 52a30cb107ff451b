#include "monitor/process_memory.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <span>
#include <vector>

#include "base/handle.h"
#include "base/numbers.h"
#include "base/process.h"
#include "base/system_facts.h"

namespace kelozipto {
namespace {

constexpr ULONG_PTR kSharedPageBit = 0x100;
// The process runs on between the two queries, and its working set may grow.
constexpr std::size_t kSparePages = 1024;

DWORD PageSize() {
  static const DWORD pageSize = [] {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwPageSize;
  }();
  return pageSize;
}

DWORD GetWorkingSet(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  return GetProcessMemoryInfo(process, &counters, sizeof counters) ? counters.WorkingSetSize : 0;
}

}  // namespace

std::optional<std::size_t> CountPrivatePages(HANDLE process, QueryWorkingSetFn& query) {
  // The number of pages, then one word for each.
  std::vector<ULONG_PTR> words(2);
  const auto fill = [&] { return query(process, words.data(), std::span{words}.size_bytes()); };
  if (!fill()) {
    if (GetLastError() != ERROR_BAD_LENGTH) return std::nullopt;
    words.resize(1 + words.front() + kSparePages);
    if (!fill()) return std::nullopt;
  }
  const std::size_t pageCount = std::min<std::size_t>(words.front(), words.size() - 1);
  return std::ranges::count_if(std::span{words}.subspan(1, pageCount),
                               [](ULONG_PTR page) { return (page & kSharedPageBit) == 0; });
}

DWORD GetPrivateWorkingSet(DWORD pid) {
  const UniqueHandle process = OpenProcessForReading(pid);
  return process ? GetPrivateWorkingSet(process.Get()) : 0;
}

DWORD GetPrivateWorkingSet(HANDLE process) {
  const auto pages = IsVistaOrLater() ? CountPrivatePages(process, QueryWorkingSet) : std::nullopt;
  return pages ? SaturateToDword(std::uint64_t{*pages} * PageSize()) : GetWorkingSet(process);
}

DWORD GetPrivateWorkingSet(const SystemProcess& process) {
  return SaturateToDword(IsVistaOrLater() ? process.privateWorkingSet : process.workingSet);
}

DWORD GetGdiObjectCount(DWORD pid) {
  const UniqueHandle process = OpenProcessForReading(pid);
  return process ? GetGuiResources(process.Get(), GR_GDIOBJECTS) : 0;
}

CProcessMemoryInfo::CProcessMemoryInfo() : snapshot_(SystemProcessList::Take()) {}

DWORD CProcessMemoryInfo::GetProcessMemory(DWORD pid) const {
  const SystemProcess* listed = Find(pid);
  return listed ? SaturateToDword(listed->virtualSize) : GetPrivateWorkingSet(pid);
}

DWORD CProcessMemoryInfo::GetPrivateWorkingSet(DWORD pid) const {
  if (const SystemProcess* listed = Find(pid)) return kelozipto::GetPrivateWorkingSet(*listed);
  if (IsVistaOrLater()) return kelozipto::GetPrivateWorkingSet(pid);
  const UniqueHandle process = OpenProcessForQuery(pid);
  return process ? GetWorkingSet(process.Get()) : 0;
}

const SystemProcess* CProcessMemoryInfo::Find(DWORD pid) const {
  return snapshot_ ? snapshot_->Find(pid) : nullptr;
}

}  // namespace kelozipto
