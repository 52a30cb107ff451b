#include "monitor/process_io_totals.h"

#include <utility>

#include "base/numbers.h"

namespace kelozipto {
namespace {

constexpr auto kMaxAge = 1000ms;

}  // namespace

IoMegabytes IoMegabytesOf(const SystemProcess& process) {
  return {process.readTransferCount / kMiB, process.writeTransferCount / kMiB};
}

std::optional<IoMegabytes> ProcessIoTotals::GetProcessIoMegabytes(DWORD pid) {
  if (const auto cache = cache_.Lock();
      !cache->totals.empty() && cache->refreshed.Elapsed() <= kMaxAge) {
    const auto found = cache->totals.find(pid);
    if (found == cache->totals.end()) return std::nullopt;
    return found->second;
  }
  Refresh();
  return std::nullopt;
}

void ProcessIoTotals::Refresh() {
  const auto processes = SystemProcessList::Take();
  if (!processes) return;
  Cache fresh;
  for (const SystemProcess& process : *processes) {
    fresh.totals[process.pid] = IoMegabytesOf(process);
  }
  fresh.refreshed = Tick::Now();
  *cache_.Lock() = std::move(fresh);
}

}  // namespace kelozipto
