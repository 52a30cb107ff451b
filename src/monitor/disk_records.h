// The speed and age of the physical disks, put together from three sources: the system's list of
// disks, each drive's identification and its SMART data. Any thread.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/smart_records.h"

namespace kelozipto {

struct DiskRecord {
  DWORD rotationRate = 0;
  DWORD powerOnHours = 0;

  friend bool operator==(const DiskRecord&, const DiskRecord&) = default;
};

// A disk for which any source is silent is left out.
std::vector<DiskRecord> ReadDiskRecords();

struct DiskRow {
  std::wstring path;
  std::wstring pnpDeviceId;
};

// Parses what wmic prints: a heading, then a line of two words for each disk.
std::vector<DiskRow> ParseDiskList(std::string_view output);

struct DriveRate {
  std::wstring path;
  DWORD rotationRate = 0;
};

// In the order of the rows.
std::vector<DiskRecord> MatchDiskRecords(std::span<const DiskRow> rows,
                                         std::span<const DriveRate> rates,
                                         std::span<const SmartRecord> smartRecords);

}  // namespace kelozipto
