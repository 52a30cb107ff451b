#include "optimise/process_closing.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/registry.h"
#include "base/text.h"
#include "base/window.h"
#include "monitor/process_image.h"
#include "suite/kill_tools.h"

namespace kelozipto {
namespace {

constexpr auto kPoliteCloseWait = 500ms;
constexpr auto kExitWait = 100ms;

constexpr wchar_t kWinlogonKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr wchar_t kAutoRestartShell[] = L"AutoRestartShell";

// While the handle is open, the id cannot pass to another process.
UniqueHandle OpenRunningProcess(const ProcessIdentity& process, DWORD access = 0) {
  UniqueHandle handle = OpenSameProcess(process, access | SYNCHRONIZE);
  if (handle && WaitFor(handle.Get(), 0ms)) handle.Reset();
  return handle;
}

void PostCloseMessages(DWORD pid, CloseMode mode) {
  ForEachTopLevelWindow([&](HWND window) {
    if (ProcessIdOfWindow(window) != pid) return true;
    const bool asked = PostMessageW(window, WM_QUERYENDSESSION, 0, 0) != FALSE;
    PostMessageW(window, WM_ENDSESSION, asked, 0);
    if (mode == CloseMode::kAskToClose) PostMessageW(window, WM_CLOSE, 0, 0);
    return true;
  });
}

// True when Windows will start the shell again once it has ended.
bool EnableShellRestart() {
  // On 64-bit Windows the logon process reads a view of the key that is not this process's own.
  for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    const auto key =
        RegistryKey::Open(HKEY_LOCAL_MACHINE, kWinlogonKey, KEY_QUERY_VALUE | KEY_SET_VALUE | view);
    if (key.ReadDword(kAutoRestartShell) == 0u) key.WriteDword(kAutoRestartShell, 1);
  }
  // A host without the right to write has changed nothing, and one that cannot even read cannot
  // tell. Without the value, Windows restarts the shell.
  const auto key =
      RegistryKey::Open(HKEY_LOCAL_MACHINE, kWinlogonKey, KEY_QUERY_VALUE | KEY_WOW64_64KEY);
  return key && key.ReadDword(kAutoRestartShell) != 0u;
}

// Any handle keeps the id from passing to another process. One with both rights is checked on
// itself; one with only either right holds the id while the id is checked.
UniqueHandle HoldRunningProcess(const ProcessIdentity& process) {
  if (UniqueHandle handle = OpenRunningProcess(process)) return handle;
  UniqueHandle handle{OpenProcess(SYNCHRONIZE, FALSE, process.pid)};
  if (!handle) handle = OpenProcessForQuery(process.pid);
  if (!handle || !IsSameProcess(process)) return {};
  return handle;
}

}  // namespace

bool IsProcessStillRunning(const ProcessIdentity& process) {
  return static_cast<bool>(OpenRunningProcess(process));
}

bool TerminateSameProcess(const ProcessIdentity& process) {
  const UniqueHandle handle = OpenSameProcess(process, PROCESS_TERMINATE);
  if (!handle || TerminateProcess(handle.Get(), kTerminatedExitCode)) return true;
  // Windows refuses to terminate a process that has already ended.
  return !IsProcessStillRunning(process);
}

bool CloseProcessWindows(const ProcessIdentity& process, CloseMode mode) {
  const UniqueHandle handle = OpenRunningProcess(process, PROCESS_TERMINATE);
  if (handle) PostCloseMessages(process.pid, mode);
  if (mode == CloseMode::kAskToClose && (!handle || WaitFor(handle.Get(), kPoliteCloseWait))) {
    return true;
  }
  return TerminateSameProcess(process);
}

bool CloseProcessGracefully(const ProcessIdentity& process, CloseMode mode) {
  CloseProcessWindows(process, mode);
  const UniqueHandle handle = OpenRunningProcess(process);
  return !handle || WaitFor(handle.Get(), kExitWait);
}

void KillProcessByTool(const ProcessIdentity& process) {
  // The tool acts later and on the bare id. A handle in its own table reserves that id until then.
  // A process that grants this process not even the least right is out of the tool's reach too, as
  // the tool runs with the same token, and nothing could keep its id from passing on meanwhile.
  const UniqueHandle victim = HoldRunningProcess(process);
  if (!victim) return;
  const UniqueHandle tool = StartKillTool(Format(L" /kill=%d|", process.pid));
  if (!tool) return;
  HANDLE closedWithTool = nullptr;
  DuplicateHandle(GetCurrentProcess(), victim.Get(), tool.Get(), &closedWithTool, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
}

void CloseOrKillProcess(const ProcessIdentity& process) {
  if (!CloseProcessGracefully(process, CloseMode::kEndSession)) KillProcessByTool(process);
}

bool ForceKillProcesses(std::span<const ProcessIdentity> processes, const Event& cancel) {
  std::vector<UniqueHandle> reservations;
  std::vector<DWORD> pids;
  for (const ProcessIdentity& process : processes) {
    UniqueHandle handle = HoldRunningProcess(process);
    if (!handle) continue;
    reservations.push_back(std::move(handle));
    pids.push_back(process.pid);
  }
  return !cancel.IsSet() && RequestForceKill(pids);
}

bool IsShellImage(std::wstring_view imagePath) {
  return EqualsNoCase(FileNameOf(imagePath), L"explorer.exe");
}

bool IsShellProcess(const ProcessIdentity& process, std::wstring_view imagePath) {
  if (IsShellImage(imagePath)) return true;
  return IsSameProcess(process) && IsShellImage(GetProcessImagePath(process.pid));
}

bool KillExplorer(const ProcessIdentity& shell) {
  // Without a shell that comes back the user is left without a desktop.
  if (!IsSameProcess(shell)) return true;
  return EnableShellRestart() && TerminateSameProcess(shell);
}

}  // namespace kelozipto
