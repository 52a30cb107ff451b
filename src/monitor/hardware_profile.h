// Describes the machine's processor, memory and disks to the cloud. Any thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "monitor/disk_records.h"

namespace kelozipto {

struct CpuFacts {
  std::wstring name;  // Empty when unknown.
  DWORD megahertz = 0;
  DWORD count = 0;
};

struct HardwareFacts {
  CpuFacts cpu;
  std::uint64_t memoryBytes = 0;  // 0 when unknown.
  bool systemDriveIsSsd = false;
  bool allDrivesAreSsd = false;
  std::vector<DiskRecord> disks;
};

// "js.cpuname:...||js.cpufreq:...", without what is unknown.
std::wstring FormatHardwareProfile(const HardwareFacts& facts);

// This machine's profile. Runs a console tool and a WMI query, so it takes seconds.
std::wstring BuildHardwareProfile();

}  // namespace kelozipto
