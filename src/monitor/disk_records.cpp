#include "monitor/disk_records.h"

#include <algorithm>

#include "base/paths.h"
#include "base/text.h"
#include "monitor/console_command.h"
#include "monitor/drive_probe.h"

namespace kelozipto {
namespace {

constexpr auto kDiskListLimit = 30s;

std::vector<DiskRow> ListDisks() {
  const auto output = RunConsoleCommand(JoinPath(SystemFolder(), L"wbem\\wmic.exe"),
                                        L"diskdrive get PNPDeviceID,Name", kDiskListLimit);
  return ParseDiskList(output.value_or(""));
}

std::vector<DriveRate> ProbeDrives(DWORD count) {
  std::vector<DriveRate> rates;
  for (DWORD i = 0; i < count; ++i) {
    if (const auto rate = ReadRotationRate(i)) rates.push_back({PhysicalDrivePath(i), *rate});
  }
  return rates;
}

}  // namespace

std::vector<DiskRow> ParseDiskList(std::string_view output) {
  const auto lines = Split(ReplaceAll(AnsiToCString(output), L"\r", L""), L'\n');
  std::vector<DiskRow> rows;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto words = Split(lines[i], L' ');
    if (words.size() == 2) rows.push_back({words[0], words[1]});
  }
  return rows;
}

std::vector<DiskRecord> MatchDiskRecords(std::span<const DiskRow> rows,
                                         std::span<const DriveRate> rates,
                                         std::span<const SmartRecord> smartRecords) {
  std::vector<DiskRecord> disks;
  for (const DiskRow& row : rows) {
    const auto rate = std::ranges::find_if(
        rates, [&](const DriveRate& drive) { return EqualsNoCase(drive.path, row.path); });
    const auto smart = std::ranges::find_if(smartRecords, [&](const SmartRecord& record) {
      return StartsWithNoCase(record.instanceName, row.pnpDeviceId);
    });
    if (rate == rates.end() || smart == smartRecords.end()) continue;
    disks.push_back({rate->rotationRate, smart->powerOnHours});
  }
  return disks;
}

std::vector<DiskRecord> ReadDiskRecords() {
  const auto rows = ListDisks();
  const auto rates = ProbeDrives(rows.size());
  if (rates.empty()) return {};
  return MatchDiskRecords(rows, rates, ReadSmartRecords());
}

}  // namespace kelozipto
