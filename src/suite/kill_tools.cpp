#include "suite/kill_tools.h"

#include <string>

#include "base/files.h"
#include "base/paths.h"
#include "base/process.h"
#include "suite/resident_library.h"

namespace kelozipto {
namespace {

constinit ResidentLibrary forceKillLibrary{L"netmon\\Zodeviro.dll"};

bool IsDeepScanInstalled() { return FileExists(MakeSuitePath(L"deepscan\\vexcore.dll")); }

}  // namespace

UniqueHandle StartKillTool(std::wstring_view arguments) {
  const std::wstring path = MakeSuitePath(L"netmon\\Dozered.exe");
  return StartProgram(path, L"\"" + path + L"\" " + std::wstring{arguments});
}

bool RequestForceKill(std::span<const DWORD> pids) {
  if (pids.empty() || !IsDeepScanInstalled()) return false;
  if (const auto kill = forceKillLibrary.Find<FKProcessFunction>("FKProcess")) {
    kill(pids.data(), pids.size());
  }
  return true;
}

}  // namespace kelozipto
