#include "monitor/pdh_load.h"

#include <utility>

#include "base/numbers.h"
#include "base/paths.h"
#include "base/scope_exit.h"
#include "suite/net_flux.h"

namespace kelozipto {
namespace {

constexpr auto kCalcInterval = 2000ms;
constexpr auto kBallCalcInterval = 1000ms;
constexpr DWORD kLowestBusyTrafficBytesPerSecond = 500 * kKiB;
constexpr DWORD kHighestQuietDiskBytesPerSecond = kMiB;

std::optional<DWORD> TrafficRate() {
  CNetFluxProvider& driver = CNetFluxProvider::Instance();
  if (!driver.IsDriverRunning()) return std::nullopt;
  return driver.GetTotalFlowRate();
}

std::optional<DWORD> TracedDiskRate(const CDiskIoMonitor& disk) {
  if (!disk.EtwEventSeen()) return std::nullopt;
  return disk.Rates().total;
}

}  // namespace

CounterChoice ChooseCounters(std::optional<DWORD> trafficRate, std::optional<DWORD> diskRate) {
  return {.network = !trafficRate || *trafficRate >= kLowestBusyTrafficBytesPerSecond,
          .disk = !diskRate || *diskRate > kHighestQuietDiskBytesPerSecond};
}

class CPdhLoad::CPdhCalcTask final : public CTaskInfo {
 public:
  explicit CPdhCalcTask(CPdhLoad& owner) : owner_(owner) {}

  void Run() override { owner_.Calc(); }

 private:
  CPdhLoad& owner_;
};

void CPdhLoad::Init() {
  if (const auto api = LoadPdhApi()) Init(*api);
}

void CPdhLoad::Init(const PdhApi& api) {
  const std::wstring systemFolder = SystemFolder();
  if (systemFolder.empty()) return;

  const wchar_t letter = systemFolder.front();
  const auto drive = GetDriveDiskNumber(letter);
  auto counters = std::make_unique<PdhCounters>(
      api, letter, drive ? std::optional{drive->diskNumber} : std::nullopt);
  counters_.Lock()->swap(counters);
}

void CPdhLoad::SetEnabled(bool enabled) {
  const auto state = state_.Lock();
  state->enabled = enabled;
  if (!enabled) state->loads = {};
}

void CPdhLoad::ScheduleCalc() {
  if (!IsDue(kCalcInterval)) return;

  const CounterChoice choice = ChooseCounters(TrafficRate(), TracedDiskRate(disk_));
  if (!choice.network) state_.Lock()->loads.networkLoadPercent = 0;
  if (!choice.disk) state_.Lock()->loads.diskBusyPercent = 0;
  if (choice.network || choice.disk) Request(choice);
}

void CPdhLoad::ScheduleCalcForBall() {
  if (IsDue(kBallCalcInterval)) Request({.network = true, .disk = true});
}

bool CPdhLoad::IsDue(Milliseconds interval) const {
  const auto state = state_.Lock();
  return state->enabled && (!state->lastCalc || state->lastCalc->Elapsed() >= interval);
}

// One task serves all requests that come before it runs. The queue may be held up for minutes, and
// readings taken back to back would be noise.
void CPdhLoad::Request(CounterChoice choice) {
  {
    const auto state = state_.Lock();
    if (state->requested) {
      state->requested->network |= choice.network;
      state->requested->disk |= choice.disk;
      return;
    }
    state->requested = choice;
  }

  ScopeExit withdraw{[this] { state_.Lock()->requested.reset(); }};
  if (tasks_.PostTask(std::make_unique<CPdhCalcTask>(*this))) withdraw.Dismiss();
}

void CPdhLoad::Calc() {
  const ScopeExit served{[this] { state_.Lock()->requested.reset(); }};
  const State asked = *state_.Lock();
  if (!asked.enabled || !asked.requested) return;

  std::optional<DWORD> network;
  std::optional<DWORD> disk;
  if (const auto counters = counters_.Lock(); *counters) {
    if (asked.requested->network) network = (*counters)->ReadNetworkLoad();
    if (asked.requested->disk) disk = (*counters)->ReadDiskBusy();
  }

  const auto state = state_.Lock();
  state->lastCalc = Tick::Now();
  // Smart mode may have ended during the reading.
  if (!state->enabled) return;
  if (network) state->loads.networkLoadPercent = *network;
  if (disk) state->loads.diskBusyPercent = *disk;
}

}  // namespace kelozipto
