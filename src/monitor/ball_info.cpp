#include "monitor/ball_info.h"

#include <utility>

#include "base/no_throw.h"
#include "base/numbers.h"
#include "suite/net_flux.h"

namespace kelozipto {
namespace {

void Store(DWORD* out, DWORD value) {
  if (out) *out = value;
}

}  // namespace

void CBallInfo::Refresh() {
  NoThrow([this] { Update(); });
}

void CBallInfo::GetNetworkRates(DWORD* first, DWORD* second) const {
  Store(first, firstNetworkRate_);
  Store(second, secondNetworkRate_);
}

void CBallInfo::GetDiskIoRates(DWORD* read, DWORD* write) const {
  Store(read, figures_.diskRates.read);
  Store(write, figures_.diskRates.write);
}

void CBallInfo::SetOption(BallOption option, const DWORD* value, DWORD size) {
  if (!value || size != sizeof *value) return;

  const bool on = *value != 0;
  switch (option) {
    case BallOption::kComparison: options_.comparison = on; break;
    case BallOption::kPromptDiskBusy: options_.promptDiskBusy = on; break;
    case BallOption::kPromptNetworkLoad: options_.promptNetworkLoad = on; break;
    case BallOption::kOwnCpuUsage: options_.ownCpuUsage = on; break;
    case BallOption::kOwnDiskRates: options_.ownDiskRates = on; break;
    case BallOption::kNetworkRates: options_.networkRates = on; break;
    case BallOption::kComparisonLength:
      comparisonStart_ = Tick::Now();
      comparisonLength_ = Milliseconds{*value};
      break;
  }
}

void CBallInfo::Update() {
  const bool refreshedBefore = std::exchange(refreshedBefore_, true);
  LoadFigures* const engine = source_();
  if (!engine) return;

  if (options_.ownDiskRates) transfers_.Refresh();
  if (options_.ownCpuUsage) cpu_.RefreshSystemCpu();
  if (options_.networkRates) RefreshNetworkRates();

  figures_ =
      engine->FillBallInfo({.promptCounters = options_.promptDiskBusy || options_.promptNetworkLoad,
                            .comparing = IsComparing()});

  // The ball's own meters need two readings.
  if (!refreshedBefore) return;
  if (options_.ownDiskRates) figures_.diskRates = transfers_.Rates();
  if (options_.ownCpuUsage) figures_.load.cpuUsage = cpu_.Percent();
}

void CBallInfo::RefreshNetworkRates() {
  const auto answer = CNetFluxProvider::Instance().GetBallNetworkRates();
  const BallNetworkRates rates = answer.value_or(BallNetworkRates{});
  hasNetworkData_ = answer.has_value();
  firstNetworkRate_ = SaturateToDword(rates.first);
  secondNetworkRate_ = SaturateToDword(rates.second);
}

bool CBallInfo::IsComparing() {
  // A window that has run out is forgotten, or the tick count's wrap would open it again.
  if (comparisonStart_.Elapsed() >= comparisonLength_) comparisonLength_ = 0ms;
  return options_.comparison && comparisonLength_ > 0ms;
}

}  // namespace kelozipto
