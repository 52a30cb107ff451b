// The system disk's busy share and the network's load, read from the performance counters. A
// reading can take seconds. An object has no lock.
#pragma once

#include <windows.h>

#include <pdh.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelozipto {

struct PdhApi {
  decltype(&PdhOpenQueryW) openQuery = nullptr;
  decltype(&PdhAddCounterW) addCounter = nullptr;
  decltype(&PdhRemoveCounter) removeCounter = nullptr;
  decltype(&PdhCollectQueryData) collectQueryData = nullptr;
  decltype(&PdhGetFormattedCounterArrayW) getFormattedCounterArray = nullptr;
  decltype(&PdhCloseQuery) closeQuery = nullptr;
};

// Nothing unless the system has the library and all of the functions.
std::optional<PdhApi> LoadPdhApi();

struct DriveLocation {
  wchar_t letter = 0;
  DWORD diskNumber = 0;
  DWORD partitionNumber = 0;
};

std::optional<DriveLocation> GetDriveDiskNumber(wchar_t letter);

struct CounterValue {
  std::wstring instance;
  std::optional<double> value;  // Nothing while the counter has no valid data.
};

// Of the busiest disk that holds the drive.
DWORD DiskBusyPercent(std::span<const CounterValue> idlePercents, wchar_t driveLetter);

// The mean over the interfaces that carry traffic. The two lists are paired by position.
DWORD NetworkLoadPercent(std::span<const CounterValue> bytesPerSecond,
                         std::span<const CounterValue> bitsPerSecondOfBandwidth);

class PdhCounters {
 public:
  // Where the disk number leads to no counter, the letter picks among all disks.
  PdhCounters(const PdhApi& api, wchar_t driveLetter, std::optional<DWORD> diskNumber);

  // Per cent since the reading before; 0 when the counter cannot be read.
  DWORD ReadDiskBusy();
  DWORD ReadNetworkLoad();

 private:
  class Query {
   public:
    explicit Query(const PdhApi& api);
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    ~Query();

    // Null when there is no such counter.
    PDH_HCOUNTER Add(const std::wstring& path) const;
    bool Collect() const;
    std::vector<CounterValue> Read(PDH_HCOUNTER counter) const;

   private:
    const PdhApi api_;
    PDH_HQUERY query_ = nullptr;
  };

  const wchar_t driveLetter_;
  Query network_;
  Query disk_;
  PDH_HCOUNTER traffic_;
  PDH_HCOUNTER bandwidth_;
  PDH_HCOUNTER allDisksIdle_;
  PDH_HCOUNTER oneDiskIdle_ = nullptr;
  std::vector<CounterValue> bandwidths_;  // Read once.
};

}  // namespace kelozipto
