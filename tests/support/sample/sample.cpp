// See sample.h. Whatever the sample acquires it keeps until its process ends.

#include "sample.h"

#include <windows.h>

#include <winsvc.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace kelozipto::sample {
namespace {

constexpr int kStartFailed = 1;

bool HasSwitch(const wchar_t* name) { return std::wcsstr(GetCommandLineW(), name) != nullptr; }

DWORD NumberAfter(const wchar_t* name) {
  const wchar_t* found = std::wcsstr(GetCommandLineW(), name);
  return found ? std::wcstoul(found + std::wcslen(name), nullptr, 10) : 0;
}

DWORD WINAPI BurnCpu(void*) {
  for (volatile DWORD turns = 0;;) turns = turns + 1;
}

bool HoldMemory(std::size_t bytes) {
  void* memory = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  // A page joins the working set only when it is touched.
  return memory && std::memset(memory, 1, bytes);
}

// The handle stays open until the process ends.
bool HoldFile(const wchar_t* switchName, DWORD access, DWORD sharing) {
  const wchar_t* found = std::wcsstr(GetCommandLineW(), switchName);
  return !found || CreateFileW(found + std::wcslen(switchName), access, sharing, nullptr,
                               OPEN_EXISTING, 0, nullptr) != INVALID_HANDLE_VALUE;
}

bool HoldMutex() {
  const wchar_t* found = std::wcsstr(GetCommandLineW(), kHoldMutex);
  if (!found) return true;
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, found + std::wcslen(kHoldMutex));
  return mutex && WaitForSingleObject(mutex, INFINITE) == WAIT_OBJECT_0;
}

bool StartLoad() {
  const DWORD mib = NumberAfter(kHoldMib);
  if (mib != 0 && !HoldMemory(std::size_t{mib} << 20)) return false;
  if (!HoldFile(kHoldFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ)) return false;
  if (!HoldFile(kHoldFileAlone, GENERIC_READ, 0)) return false;
  if (!HoldMutex()) return false;
  return !HasSwitch(kBurnCpu) || CreateThread(nullptr, 0, BurnCpu, nullptr, 0, nullptr);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NULL: Sleep(NumberAfter(kSlowMs)); return 0;
    case WM_CLOSE:
      if (!HasSwitch(kIgnoreClose)) ExitProcess(kSampleExitCode);
      return 0;
    case WM_ENDSESSION:
      if (wParam && HasSwitch(kObeyEndSession)) ExitProcess(kSampleExitCode);
      return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

bool ShowSampleWindow() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassW(&windowClass);

  const DWORD extendedStyle = HasSwitch(kToolWindow) ? WS_EX_TOOLWINDOW : 0;
  return CreateWindowExW(extendedStyle, kWindowClass, kDescription,
                         WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 200, nullptr, nullptr,
                         windowClass.hInstance, nullptr) != nullptr;
}

int RunAsProgram() {
  if (!HasSwitch(kNoWindow) && !ShowSampleWindow()) return kStartFailed;
  SetEvent(OpenReadyEvent(GetCurrentProcessId()));
  if (HasSwitch(kHung)) Sleep(INFINITE);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return kSampleExitCode;
}

// How long the service manager should expect a stop to take, with room for a loaded machine.
constexpr DWORD kStopHintMs = 60'000;

struct Service {
  HANDLE stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SERVICE_STATUS_HANDLE status = nullptr;
};

void ReportState(SERVICE_STATUS_HANDLE service, DWORD state) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  status.dwWaitHint = state == SERVICE_STOP_PENDING ? kStopHintMs : 0;
  SetServiceStatus(service, &status);
}

// As a well-behaved service does, it says at once that it is stopping, before the handler returns:
// a second stop then finds it pending. Wine ends the process of a service that still reads as
// running on the second stop, and then lists it as running for good.
DWORD WINAPI OnServiceControl(DWORD control, DWORD, void*, void* context) {
  auto& service = *static_cast<Service*>(context);
  if (control == SERVICE_CONTROL_STOP) {
    ReportState(service.status, SERVICE_STOP_PENDING);
    SetEvent(service.stopEvent);
  }
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, wchar_t** arguments) {
  static Service service;
  service.status = RegisterServiceCtrlHandlerExW(arguments[0], OnServiceControl, &service);
  ReportState(service.status, SERVICE_RUNNING);
  WaitForSingleObject(service.stopEvent, INFINITE);
  Sleep(NumberAfter(kSlowMs));
  ReportState(service.status, SERVICE_STOPPED);
}

int RunAsService() {
  wchar_t anyName[] = L"";
  const SERVICE_TABLE_ENTRYW services[] = {{anyName, ServiceMain}, {}};
  if (!StartServiceCtrlDispatcherW(services)) return kStartFailed;
  if (HasSwitch(kLinger)) Sleep(INFINITE);
  return kSampleExitCode;
}

}  // namespace
}  // namespace kelozipto::sample

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  using namespace kelozipto::sample;
  if (!StartLoad()) return kStartFailed;
  return HasSwitch(kService) ? RunAsService() : RunAsProgram();
}
