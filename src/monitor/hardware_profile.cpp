#include "monitor/hardware_profile.h"

#include "base/paths.h"
#include "base/registry.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "monitor/drive_probe.h"
#include "suite/drive_test.h"

namespace kelozipto {
namespace {

constexpr wchar_t kCpuKey[] = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
constexpr std::size_t kMaxCpuNameLength = 100;

CpuFacts ReadCpuFacts() {
  const auto key = RegistryKey::Open(HKEY_LOCAL_MACHINE, kCpuKey, KEY_ALL_ACCESS);
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  return {key.ReadText(L"ProcessorNameString").value_or(L"").substr(0, kMaxCpuNameLength),
          key.ReadDword(L"~MHz").value_or(0), system.dwNumberOfProcessors};
}

bool IsSystemDriveSsd() {
  const std::wstring windows = WindowsFolder();
  return !windows.empty() && CheckSSDEx(windows.front());
}

bool AreAllDrivesSsd() {
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    if (IsInternalFixedDrive(letter) && !CheckSSDEx(letter)) return false;
  }
  return true;
}

// An unknown speed is sent, as 0, only where there are several disks.
bool ReportsSpeed(const DiskRecord& disk, std::size_t diskCount) {
  return disk.rotationRate != kSolidStateRate && (disk.rotationRate != 0 || diskCount > 1);
}

}  // namespace

std::wstring FormatHardwareProfile(const HardwareFacts& facts) {
  std::vector<std::wstring> parts;
  if (const CpuFacts& cpu = facts.cpu; !cpu.name.empty()) {
    parts.push_back(Format(L"js.cpuname:%ls||js.cpufreq:%lu||js.cpucore:%lu", cpu.name.c_str(),
                           cpu.megahertz, cpu.count));
  }
  if (facts.memoryBytes != 0) parts.push_back(Format(L"js.memsize:%I64d", facts.memoryBytes));
  parts.push_back(
      Format(L"js.disksys:%d||js.alldiskssd:%d", facts.systemDriveIsSsd, facts.allDrivesAreSsd));
  int number = 0;
  for (const DiskRecord& disk : facts.disks) {
    ++number;
    if (ReportsSpeed(disk, facts.disks.size())) {
      parts.push_back(Format(L"js.diskspeed%d:%lu", number, disk.rotationRate));
    }
    parts.push_back(Format(L"js.diskutime%d:%lu", number, disk.powerOnHours));
  }
  return Join(parts, L"||");
}

std::wstring BuildHardwareProfile() {
  return FormatHardwareProfile({ReadCpuFacts(), GetTotalPhysMemory(), IsSystemDriveSsd(),
                                AreAllDrivesSsd(), ReadDiskRecords()});
}

}  // namespace kelozipto
