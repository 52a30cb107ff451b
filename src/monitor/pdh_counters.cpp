#include "monitor/pdh_counters.h"

#include <pdhmsg.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>

#include "base/handle.h"
#include "base/library.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr wchar_t kTrafficPath[] = L"\\Network Interface(*)\\Bytes Total/sec";
constexpr wchar_t kBandwidthPath[] = L"\\Network Interface(*)\\Current Bandwidth";
constexpr wchar_t kOneDiskIdlePath[] = L"\\PhysicalDisk(%lu %lc:)\\%% Idle Time";
constexpr wchar_t kAllDisksIdlePath[] = L"\\PhysicalDisk(*)\\% Idle Time";
constexpr wchar_t kTotalInstance[] = L"_Total";
constexpr double kBitsPerByte = 8;

template <class Answer>
std::optional<Answer> AskDevice(const UniqueHandle& device, DWORD code) {
  Answer answer{};
  DWORD size = 0;
  if (!DeviceIoControl(device.Get(), code, nullptr, 0, &answer, sizeof answer, &size, nullptr)) {
    return std::nullopt;
  }
  return answer;
}

CounterValue ToCounterValue(const PDH_FMT_COUNTERVALUE_ITEM_W& item) {
  CounterValue result{std::wstring{TextOrEmpty(item.szName)}, std::nullopt};
  const DWORD status = item.FmtValue.CStatus;
  if (status == PDH_CSTATUS_VALID_DATA || status == PDH_CSTATUS_NEW_DATA) {
    result.value = item.FmtValue.doubleValue;
  }
  return result;
}

DWORD WholePercent(double percent) {
  return percent > 0 ? static_cast<DWORD>(std::min(percent, 100.0)) : 0;
}

}  // namespace

std::optional<PdhApi> LoadPdhApi() {
  const HMODULE library = SystemLibrary(L"Pdh.dll");
  const auto find = [library]<class Function>(Function*& function, const char* name) {
    function = FindFunction<Function>(library, name);
    return function != nullptr;
  };

  PdhApi api;
  const bool complete = find(api.openQuery, "PdhOpenQueryW") &&
                        find(api.addCounter, "PdhAddCounterW") &&
                        find(api.removeCounter, "PdhRemoveCounter") &&
                        find(api.collectQueryData, "PdhCollectQueryData") &&
                        find(api.getFormattedCounterArray, "PdhGetFormattedCounterArrayW") &&
                        find(api.closeQuery, "PdhCloseQuery");
  return complete ? std::optional{api} : std::nullopt;
}

std::optional<DriveLocation> GetDriveDiskNumber(wchar_t letter) {
  const std::wstring path = std::wstring{L"\\\\.\\"} + letter + L':';
  const UniqueHandle volume{CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        0, nullptr)};
  if (!volume) return std::nullopt;

  const auto extents = AskDevice<VOLUME_DISK_EXTENTS>(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS);
  const auto partition = AskDevice<PARTITION_INFORMATION>(volume, IOCTL_DISK_GET_PARTITION_INFO);
  if (!extents || !partition) return std::nullopt;
  return DriveLocation{letter, extents->Extents[0].DiskNumber, partition->PartitionNumber};
}

DWORD DiskBusyPercent(std::span<const CounterValue> idlePercents, wchar_t driveLetter) {
  double lowestIdle = 100;
  for (const auto& [instance, idle] : idlePercents) {
    if (idle && instance != kTotalInstance && ContainsNoCase(instance, {&driveLetter, 1})) {
      lowestIdle = std::min(lowestIdle, *idle);
    }
  }
  return WholePercent(100 - lowestIdle + 0.5);
}

DWORD NetworkLoadPercent(std::span<const CounterValue> bytesPerSecond,
                         std::span<const CounterValue> bitsPerSecondOfBandwidth) {
  double sum = 0;
  int count = 0;
  const std::size_t pairs = std::min(bytesPerSecond.size(), bitsPerSecondOfBandwidth.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    const double traffic = bytesPerSecond[i].value.value_or(0);
    const double bandwidth = bitsPerSecondOfBandwidth[i].value.value_or(0);
    if (traffic == 0 || bandwidth == 0) continue;
    sum += 100 * traffic * kBitsPerByte / bandwidth;
    ++count;
  }
  return count > 0 ? WholePercent(sum / count) : 0;
}

PdhCounters::Query::Query(const PdhApi& api) : api_(api) {
  if (api_.openQuery(nullptr, 0, &query_) != ERROR_SUCCESS) query_ = nullptr;
}

PdhCounters::Query::~Query() {
  if (query_) api_.closeQuery(query_);
}

PDH_HCOUNTER PdhCounters::Query::Add(const std::wstring& path) const {
  PDH_HCOUNTER counter = nullptr;
  const bool added = query_ && api_.addCounter(query_, path.c_str(), 0, &counter) == ERROR_SUCCESS;
  return added ? counter : nullptr;
}

bool PdhCounters::Query::Collect() const {
  return query_ && api_.collectQueryData(query_) == ERROR_SUCCESS;
}

std::vector<CounterValue> PdhCounters::Query::Read(PDH_HCOUNTER counter) const {
  using Item = PDH_FMT_COUNTERVALUE_ITEM_W;
  DWORD bytes = 0;
  DWORD count = 0;
  const auto fetch = [&](Item* items) {
    return static_cast<DWORD>(
        api_.getFormattedCounterArray(counter, PDH_FMT_DOUBLE, &bytes, &count, items));
  };
  if (!counter || fetch(nullptr) != static_cast<DWORD>(PDH_MORE_DATA)) return {};

  // The names follow the items in the same buffer.
  std::vector<Item> buffer(bytes / sizeof(Item) + 1);
  if (fetch(buffer.data()) != ERROR_SUCCESS || count > buffer.size()) return {};

  std::vector<CounterValue> values;
  for (const Item& item : std::span{buffer}.first(count)) values.push_back(ToCounterValue(item));
  return values;
}

PdhCounters::PdhCounters(const PdhApi& api, wchar_t driveLetter, std::optional<DWORD> diskNumber)
    : driveLetter_(driveLetter),
      network_(api),
      disk_(api),
      traffic_(network_.Add(kTrafficPath)),
      bandwidth_(network_.Add(kBandwidthPath)),
      allDisksIdle_(disk_.Add(kAllDisksIdlePath)) {
  if (diskNumber) oneDiskIdle_ = disk_.Add(Format(kOneDiskIdlePath, *diskNumber, driveLetter));
}

DWORD PdhCounters::ReadDiskBusy() {
  if (!disk_.Collect()) return 0;
  std::vector<CounterValue> idle = disk_.Read(oneDiskIdle_);
  // A disk with further drives is called "0 C: D:". Its counter for "0 C:" is added all the same,
  // and never has a value.
  if (idle.empty() || !idle.front().value) idle = disk_.Read(allDisksIdle_);
  return DiskBusyPercent(idle, driveLetter_);
}

DWORD PdhCounters::ReadNetworkLoad() {
  if (!network_.Collect()) return 0;
  if (bandwidths_.empty()) bandwidths_ = network_.Read(bandwidth_);
  return NetworkLoadPercent(network_.Read(traffic_), bandwidths_);
}

}  // namespace kelozipto
