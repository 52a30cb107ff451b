// The host's readers of the provider's history: a record of the load and one of the network traffic
// for each of the last 60 minutes. Any thread. The lock guards what was read, and is not held while
// the provider is asked or an icon is made.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/lock.h"
#include "kelozipto/interfaces.h"
#include "model/provider_records.h"
#include "monitor/provider_client.h"

namespace kelozipto {

// All that tells the two histories apart.
struct PerfDataKind {
  CopyDataCode requestCode;
  ProviderSection section;
  PerfSummaryType summaryType;
  PerfDataType recordType;
};

inline constexpr PerfDataKind kResourceData{CopyDataCode::kResData, kResDataSection,
                                            PerfSummaryType::kResource, PerfDataType::kResource};
inline constexpr PerfDataKind kNetworkData{CopyDataCode::kNetData, kNetDataSection,
                                           PerfSummaryType::kNetwork, PerfDataType::kNetwork};

struct PerfDataView {
  std::optional<PerfDataSummaryHeader> summary;
  std::vector<PerfDataItemRecord> records;  // Oldest first; every text is terminated.
};

// Reads up to the first record that is not of this kind.
PerfDataView ParseView(ByteView view, const PerfDataKind& kind);

// The command for the subject of a record's key: "proc_<pid>_" or "service_<pid>_<name>".
std::optional<ItemCommand> ParseItemKey(std::wstring_view key);

// Whether a program stood out under load in a resource record of this local time or later.
bool HasEntrySince(std::span<const PerfDataItemRecord> records, std::uint64_t localTime);

template <class Interface>
class CPerfDataBase : public Interface {
 public:
  BOOL Refresh(DWORD timeLimitMs) final;
  DWORD GetHeaderValue1() const final { return data_.Lock()->summary.value1; }
  DWORD GetHeaderValue2() const final { return data_.Lock()->summary.value2; }
  DWORD GetCount() const final { return data_.Lock()->records.size(); }
  BOOL GetItem(DWORD index, PerfDataItemRecord* record) const final;
  DWORD Reserved(DWORD, DWORD, DWORD) final { return 0; }

  // Has the provider of the last Refresh close the subject of a record's key.
  bool RequestItem(std::wstring_view key) const;

 protected:
  struct Data {
    PerfDataSummaryHeader summary{};
    std::vector<PerfDataItemRecord> records;
  };

  explicit CPerfDataBase(const PerfDataKind& kind) : kind_(kind) {}
  ~CPerfDataBase() = default;

  Locked<const Data> LockData() const { return data_.Lock(); }

 private:
  bool FetchData(Milliseconds timeLimit);
  std::optional<PerfDataItemRecord> RecordAt(DWORD index) const;

  const PerfDataKind& kind_;
  ProviderClient provider_;
  Guarded<Data> data_;
};

extern template class CPerfDataBase<IPerfResData>;
extern template class CPerfDataBase<IPerfNetData>;

class CPerfResData final : public CPerfDataBase<IPerfResData> {
 public:
  CPerfResData() : CPerfDataBase(kResourceData) {}

  BOOL HasNewEntry(DWORD timeLow, DWORD timeHigh) const override;
  BOOL QueryFeature(DWORD) const override { return TRUE; }
  void Release() override { delete this; }
};

class CNetPerfData final : public CPerfDataBase<IPerfNetData> {
 public:
  CNetPerfData() : CPerfDataBase(kNetworkData) {}

  BOOL HasNewEntry(DWORD, DWORD) const override { return FALSE; }
  BOOL QueryFeature(DWORD) const override { return FALSE; }
  void Release() override { delete this; }
};

}  // namespace kelozipto
