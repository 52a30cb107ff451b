#include "system/provider_host.h"

#include <windows.h>

#include <string_view>

#include "base/library.h"
#include "kelozipto/kelozipto.h"
#include "model/suite_windows.h"
#include "support/clock_shift.h"

namespace kelozipto::provider_host {
namespace {

std::wstring_view fault;
WNDPROC managerProcedure = nullptr;

LRESULT CALLBACK FaultyProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COPYDATA) {
    return CallWindowProcW(managerProcedure, window, message, wParam, lParam);
  }
  if (fault == kHang) Sleep(INFINITE);
  if (fault == kDie) {
    ReplyMessage(0);
    TerminateProcess(GetCurrentProcess(), 0);
  }
  return 0;
}

int Run() {
  for (int index = 0; index < kNamedEvents; ++index) {
    const std::wstring name = NamedEventName(GetCurrentProcessId(), index);
    if (!CreateEventW(nullptr, TRUE, FALSE, name.c_str())) return 1;
  }
  const HMODULE library = LoadLibraryW(L"C:\\Suite\\netmon\\Kelozipto.dll");
  const auto start = FindFunction<decltype(::InitZipto)>(library, "InitZipto");
  const auto setSmartMode = FindFunction<decltype(::SetSmartMode)>(library, "SetSmartMode");
  // The test passes the library's hours in seconds.
  if (!start || !setSmartMode || !test::ShiftClockOf(library)) return 1;
  start();
  // The load score is never 0, whereas the memory load of an emulated machine can be.
  setSmartMode(TRUE);

  HWND manager = nullptr;
  while (!(manager = FindManagerWindow(GetCurrentProcessId()))) Sleep(10);
  if (!fault.empty()) {
    managerProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(manager, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FaultyProcedure)));
  }

  // Last, so that whoever finds it finds everything in place.
  const WNDCLASSW mainClass{.lpfnWndProc = DefWindowProcW, .lpszClassName = kNetmonMainWindowClass};
  RegisterClassW(&mainClass);
  CreateWindowW(kNetmonMainWindowClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  for (MSG message; GetMessageW(&message, nullptr, 0, 0) > 0;) DispatchMessageW(&message);
  return 0;
}

}  // namespace
}  // namespace kelozipto::provider_host

int wmain(int count, wchar_t** arguments) {
  if (count > 1) kelozipto::provider_host::fault = arguments[1];
  return kelozipto::provider_host::Run();
}
