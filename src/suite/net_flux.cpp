#include "suite/net_flux.h"

#include <algorithm>
#include <span>
#include <utility>

#include "base/library.h"
#include "base/paths.h"
#include "base/scope_exit.h"

namespace kelozipto {
namespace {

constexpr auto kRefreshInterval = 1s;

}  // namespace

CNetFluxProvider& CNetFluxProvider::Instance() {
  static CNetFluxProvider& instance = *new CNetFluxProvider{MakeModulePath(L"Kelonetctrl.dll")};
  return instance;
}

CNetFluxProvider::CNetFluxProvider(const std::wstring& libraryPath)
    : driver_(LoadDriver(libraryPath)) {}

bool CNetFluxProvider::IsDriverRunning(bool force) {
  if (!force && driverState_ != DriverState::kUnknown) return driverState_ == DriverState::kRunning;
  const bool running = driver_ && driver_->isRunning();
  driverState_ = running ? DriverState::kRunning : DriverState::kStopped;
  return running;
}

DWORD CNetFluxProvider::GetTotalFlowRate() const {
  const auto flow = QueryTotalFlow();
  return flow ? static_cast<DWORD>(flow->firstRate + flow->secondRate) : 0;
}

DWORD CNetFluxProvider::GetTotalFlowRate2() const {
  const auto flow = QueryTotalFlow();
  return flow ? static_cast<DWORD>(flow->secondRate) : 0;
}

std::optional<BallNetworkRates> CNetFluxProvider::GetBallNetworkRates() const {
  const auto flow = QueryTotalFlow();
  if (!flow) return std::nullopt;
  return BallNetworkRates{.first = flow->secondRate, .second = flow->firstRate};
}

std::optional<ProcessFluxRecord> CNetFluxProvider::GetProcessFluxRecord(DWORD pid) {
  if (ClaimRefresh()) Refresh();
  const auto cache = cache_.Lock();
  const auto found = cache->records.find(pid);
  if (found == cache->records.end()) return std::nullopt;
  return found->second;
}

std::optional<ProcessFluxRecord> CNetFluxProvider::GetTopFluxProcess() const {
  const auto records = QueryProcesses();
  const auto top = std::ranges::max_element(records, {}, &ProcessFluxRecord::secondRate);
  if (top == records.end() || top->secondRate == 0) return std::nullopt;
  return *top;
}

std::optional<CNetFluxProvider::Driver> CNetFluxProvider::LoadDriver(
    const std::wstring& libraryPath) {
  UniqueModule owner = LoadLibraryByPath(libraryPath);
  const HMODULE module = owner.Get();
  Driver driver{
      .module = std::move(owner),
      .isRunning = FindFunction<DrvIsRuningFunction>(module, "DrvIsRuning"),
      .getProcessFlux = FindFunction<GetProcessFluxFunction>(module, "GetProcessFlux"),
      .freeProcessFlux = FindFunction<FreeProcFluxFunction>(module, "FreeProcFlux"),
      .getTotalFlow = FindFunction<GetTotalFlowExFunction>(module, "GetTotalFlowEx"),
  };
  const bool complete =
      driver.isRunning && driver.getProcessFlux && driver.freeProcessFlux && driver.getTotalFlow;
  if (!complete) return std::nullopt;
  return driver;
}

std::optional<TotalFlowRecord> CNetFluxProvider::QueryTotalFlow() const {
  TotalFlowRecord flow{};
  if (!driver_ || !driver_->getTotalFlow(&flow)) return std::nullopt;
  return flow;
}

std::vector<ProcessFluxRecord> CNetFluxProvider::QueryProcesses() const {
  ProcessFluxEntry* entries = nullptr;
  DWORD count = 0;
  if (!driver_ || !driver_->getProcessFlux(&entries, &count) || !entries) return {};
  const ScopeExit giveBack{[&] { driver_->freeProcessFlux(entries); }};

  std::vector<ProcessFluxRecord> records;
  for (const ProcessFluxEntry& entry : std::span{entries, count}) {
    const TotalFlowRecord& flow = entry.flow;
    records.push_back(
        {entry.pid, flow.firstTotal, flow.secondTotal, flow.firstRate, flow.secondRate});
  }
  return records;
}

bool CNetFluxProvider::ClaimRefresh() {
  const auto cache = cache_.Lock();
  if (cache->refreshed && cache->refreshed->Elapsed() < kRefreshInterval) return false;
  cache->refreshed = Tick::Now();
  return true;
}

// Other threads keep getting the previous figures until the new ones are complete.
void CNetFluxProvider::Refresh() {
  std::map<DWORD, ProcessFluxRecord> records;
  for (const ProcessFluxRecord& record : QueryProcesses()) records[record.pid] = record;
  cache_.Lock()->records.swap(records);
}

}  // namespace kelozipto
