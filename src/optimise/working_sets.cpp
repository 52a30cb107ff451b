#include "optimise/working_sets.h"

#include <windows.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/handle.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/window.h"
#include "model/process_info.h"
#include "monitor/monitor.h"
#include "optimise/process_protection.h"

namespace kelozipto {
namespace {

// As both limits of a working set, this empties it.
constexpr auto kEmptyWorkingSet = static_cast<SIZE_T>(-1);

constexpr std::wstring_view kGamePrograms[] = {
    L"GTA5.exe",          L"subprocess.exe",  L"GTAVLauncher.exe",
    L"PlayGTAV.exe",      L"x86launcher.exe", L"x64launcher.exe",
    L"GameOverlayUI.exe", L"steam.exe",       L"steamwebhelper.exe"};

// Topmost windows, such as the taskbar, are in front whatever the user is working in.
DWORD FrontProcessId() {
  DWORD front = 0;
  ForEachTopLevelWindow([&](HWND window) {
    const DWORD pid = ProcessIdOfWindow(window);
    const bool topmost = (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    if (!IsWindowVisible(window) || topmost || pid == GetCurrentProcessId()) return true;
    front = pid;
    return false;
  });
  return front;
}

}  // namespace

bool MayTrimWorkingSet(DWORD pid, const std::wstring& imagePath) {
  if (IsProtectedProcess(pid, imagePath)) return false;
  const std::wstring name = FileNameOf(imagePath);
  return std::ranges::none_of(kGamePrograms,
                              [&](std::wstring_view game) { return EqualsNoCase(name, game); });
}

void TrimProcessWorkingSets(const ProcessPaths& processes) {
  for (const auto& [pid, imagePath] : processes) {
    if (!MayTrimWorkingSet(pid, imagePath)) continue;
    const UniqueHandle process{OpenProcess(PROCESS_SET_QUOTA, FALSE, pid)};
    if (process) SetProcessWorkingSetSize(process.Get(), kEmptyWorkingSet, kEmptyWorkingSet);
  }
}

void TrimWorkingSetsForGame(const IProcessTable& table) {
  TrimProcessWorkingSets(table.GetProcessPathMap());
}

std::optional<std::wstring> SpareFrontProgram(ProcessPaths& processes) {
  const DWORD pid = FrontProcessId();
  if (IsSystemPid(pid)) return std::nullopt;
  auto spared = processes.extract(pid);
  if (!spared) return std::nullopt;
  return std::move(spared.mapped());
}

}  // namespace kelozipto
