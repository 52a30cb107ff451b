// What surrounds the library while the client drives it: a program and a service that the cloud
// advises against, the network monitor's window, and the tray. Main thread only. What is acquired
// here is kept until the process ends.
#pragma once

#include <windows.h>

#include "kelozipto/kelozipto.h"
#include "msvc_client/report.h"

namespace kelozipto::client {

inline constexpr wchar_t kProgramName[] = L"player.exe";
inline constexpr wchar_t kProgramPath[] = L"C:\\Programs\\player.exe";
inline constexpr wchar_t kDisplayName[] = L"Player";
inline constexpr wchar_t kGroupName[] = L"Media";
inline constexpr wchar_t kAlertText[] = L"Save first";
inline constexpr DWORD kCategory = 2;
inline constexpr wchar_t kServiceName[] = L"Updater";

// The machine's traffic, in bytes a second.
inline constexpr DWORD kFirstRate = 7168;
inline constexpr DWORD kSecondRate = 2048;

// For the window's posted replies.
inline constexpr UINT kReply = WM_APP;

// Installs the programs, their verdicts and the traffic, and starts the service. The window is of
// the network monitor's class, which makes this process the provider.
HWND SetUpDesktop();

struct Program {
  HANDLE process;
  DWORD pid;

  bool HasEnded() const { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }
};

Program StartProgram();

// The tray's plug-in host, and its notice that the program has started.
IHostObject* Tray();
void ReportStart(const Program& program);

// The text of the last kExeStartNotice.
const wchar_t* LastStartNotice();

// Has the library do the work of a minute's ticks.
void PassMinute();

// The lParam of the next reply with this wParam. Those before it are dropped.
LPARAM AwaitReply(WPARAM code);

// One step of a wait that began at that tick count. Serves the messages sent to the window.
void Pause(DWORD since, const char* what);

}  // namespace kelozipto::client

#define WAIT_UNTIL(...) \
  for (const DWORD since = GetTickCount(); !(__VA_ARGS__);) Pause(since, #__VA_ARGS__)
