#include "monitor/disk_io_monitor.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/numbers.h"
#include "base/paths.h"
#include "base/process.h"
#include "model/process_info.h"
#include "monitor/process_image.h"

namespace kelozipto {
namespace {

constexpr std::uint64_t kHistorySeconds = 8;
constexpr std::size_t kMaxExcludedPids = 10'000;

// Over the whole history, even while that is still filling.
constexpr DWORD RateOf(std::uint64_t bytes) { return SaturateToDword(bytes / kHistorySeconds); }

}  // namespace

void CDiskIoHistory::Rotate(IoCountsByPid window) {
  std::erase_if(window, [this](const auto& entry) { return excluded_.contains(entry.first); });
  slots_[next_] = std::move(window);
  next_ = (next_ + 1) % slots_.size();
}

IoCountsByPid CDiskIoHistory::Sum() const {
  IoCountsByPid sum;
  for (const IoCountsByPid& slot : slots_) {
    for (const auto& [pid, counts] : slot) sum[pid] += counts;
  }
  return sum;
}

void CDiskIoHistory::Reset(DWORD pid) {
  if (excluded_.size() == kMaxExcludedPids) excluded_.erase(excluded_.begin());
  excluded_.insert(pid);
  slots_.fill({});
}

void CDiskIoMonitor::RotateHistory() {
  for (const auto& [pid, counts] : trace_.TakeUnposted()) current_[pid] += counts;
  history_.Rotate(std::exchange(current_, {}));
}

void CDiskIoMonitor::Tick() {
  IoCountsByPid counts = history_.Sum();
  IoCounts all;
  for (const auto& [pid, ofProcess] : counts) all += ofProcess;
  const DiskRates rates{RateOf(all.read), RateOf(all.written), RateOf(all.Total())};
  *last_.Lock() = {std::move(counts), rates};

  if (flavour_ != TraceFlavour::kKernelLogger) return;
  previousIoAnswer_ = loadWatch_.AddIoSampleAndTest(rates.total, previousIoAnswer_);
  highIoFlag_ = GetTopIoProcessInfo().has_value();
}

void CDiskIoMonitor::ResetHistory(DWORD pid) {
  history_.Reset(pid);
  previousIoAnswer_ = false;
  highIoFlag_ = false;
}

DWORD CDiskIoMonitor::GetProcessIoRate(DWORD pid) const {
  const auto last = last_.Lock();
  const auto found = last->counts.find(pid);
  return found == last->counts.end() ? 0 : RateOf(found->second.Total());
}

std::optional<ProcessIoRate> CDiskIoMonitor::GetTopIoProcess() const {
  const auto last = last_.Lock();
  const auto top = std::ranges::max_element(last->counts, {},
                                            [](const auto& entry) { return entry.second.Total(); });
  if (top == last->counts.end() || top->first == 0 || top->second.Total() == 0) return std::nullopt;
  return ProcessIoRate{top->first, RateOf(top->second.Total())};
}

std::optional<HeavyProcess> CDiskIoMonitor::GetTopIoProcessInfo() const {
  if (!previousIoAnswer_) return std::nullopt;
  const auto top = GetTopIoProcess();
  if (!top || IsSystemPid(top->pid) || top->pid == GetCurrentProcessId()) return std::nullopt;
  if (!IsSameProcess(IdentifyProcess(top->pid))) return std::nullopt;
  return HeavyProcess{top->pid, FileNameOf(GetProcessImagePath(top->pid)), top->rate};
}

}  // namespace kelozipto
