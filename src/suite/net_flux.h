// The client of the traffic driver: whether it runs, and the traffic of the machine and of each
// process. Without the driver's library every answer is false, 0 or nothing. Any thread; the
// per-process figures have their own lock, which is never held while the library is called.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/handle.h"
#include "base/lock.h"
#include "suite/net_flux_contract.h"

namespace kelozipto {

// Totals are bytes, rates are bytes a second.
struct ProcessFluxRecord {
  DWORD pid = 0;
  std::uint64_t firstTotal = 0;
  std::uint64_t secondTotal = 0;
  std::uint64_t firstRate = 0;
  std::uint64_t secondRate = 0;
};

// The speed ball takes the driver's two rates the other way round.
struct BallNetworkRates {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};

class CNetFluxProvider {
 public:
  static CNetFluxProvider& Instance();

  explicit CNetFluxProvider(const std::wstring& libraryPath);

  // The driver is asked once; `force` asks it again.
  bool IsDriverRunning(bool force = false);

  // The machine's two rates together, and its second rate alone.
  DWORD GetTotalFlowRate() const;
  DWORD GetTotalFlowRate2() const;
  std::optional<BallNetworkRates> GetBallNetworkRates() const;

  // From figures that are at most a second old.
  std::optional<ProcessFluxRecord> GetProcessFluxRecord(DWORD pid);

  // The process with the highest second rate at this moment; nothing when all are at 0.
  std::optional<ProcessFluxRecord> GetTopFluxProcess() const;

 private:
  enum class DriverState { kStopped, kRunning, kUnknown };

  struct Driver {
    UniqueModule module;
    DrvIsRuningFunction* isRunning;
    GetProcessFluxFunction* getProcessFlux;
    FreeProcFluxFunction* freeProcessFlux;
    GetTotalFlowExFunction* getTotalFlow;
  };

  struct Cache {
    std::optional<Tick> refreshed;
    std::map<DWORD, ProcessFluxRecord> records;
  };

  static std::optional<Driver> LoadDriver(const std::wstring& libraryPath);

  std::optional<TotalFlowRecord> QueryTotalFlow() const;
  std::vector<ProcessFluxRecord> QueryProcesses() const;
  bool ClaimRefresh();
  void Refresh();

  const std::optional<Driver> driver_;
  std::atomic<DriverState> driverState_ = DriverState::kUnknown;
  Guarded<Cache> cache_;
};

}  // namespace kelozipto
