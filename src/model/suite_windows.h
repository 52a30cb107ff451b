// The windows of the suite's other processes, and what the library says to them. Any of them may be
// absent or hung, so a message to one is posted, or sent with a time limit.

#pragma once

#include <windows.h>

namespace kelozipto {

// The network monitor's main window. It shows the prompts, and its process holds the provider.
inline constexpr wchar_t kNetmonMainWindowClass[] = L"KeloxNetmonMainWndClass";
inline constexpr UINT kNetmonCpuActiveMessage = 0x856;
inline constexpr UINT kNetmonHighCpuMessage = 0x857;     // lParam is the CPU load.
inline constexpr ULONG_PTR kNetmonPromptNotice = 0x481;  // WM_COPYDATA with a PromptRecord.

// The network monitor's companion window, which is asked for its state before each scan.
inline constexpr wchar_t kNetmonCompanionWindowClass[] =
    L"KeloNetmonWindowClass{364B97E2-D014-4e2f-88C7-482B040F0D31}";
inline constexpr UINT kNetmonStateMessage = 0x401;
inline constexpr WPARAM kNetmonStateQuery = 1;

// The message service's window.
inline constexpr wchar_t kPushTipWindowClass[] = L"MsgSrvPushTipClass";
inline constexpr wchar_t kPushTipWindowTitle[] = L"@newsld_svc.007#";

// The dwData of the WM_COPYDATA messages to it.
enum class PushTipNotice : ULONG_PTR {
  kProgramStarted = 0x50434F50,  // Carries the file name with its terminator.
  kProgramEnded = 0x5043434C,    // Likewise.
  kGameModeEnded = 0x47414D45,   // Carries nothing.
};

}  // namespace kelozipto
