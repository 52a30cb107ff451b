// The start or exit of a process, as the host's tray plug-in reported it. A plain value.
#pragma once

#include <windows.h>

#include <string>

namespace kelozipto {

struct ProcessEventRecord {
  DWORD parentPid = 0;
  DWORD pid = 0;
  bool started = false;
  std::wstring imagePath;
  std::wstring commandLine;
  std::wstring creatorPath;  // Empty for an exit.
};

}  // namespace kelozipto
