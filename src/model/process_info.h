// One running process as a snapshot saw it. A plain value.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "base/process.h"

namespace kelozipto {

struct ProcessInfo {
  DWORD pid = 0;
  std::uint64_t creationTime = 0;
  std::wstring name;  // The image's file name.
  std::wstring path;  // The image's full path; empty when it cannot be read.
  DWORD memory = 0;   // Bytes: the private working set from Vista on, else the working set.
  bool hasHungWindow = false;
  bool hasVisibleWindow = false;
  DWORD parentPid = 0;

  ProcessIdentity Identity() const { return {pid, creationTime}; }
};

// The System process has the id 4, or 8 on Windows 2000; no program has a lower one.
constexpr DWORD kHighestSystemPid = 8;

constexpr bool IsSystemPid(DWORD pid) { return pid == 0 || pid == 4 || pid == kHighestSystemPid; }

}  // namespace kelozipto
