// A second host of the built library, for the tests of the alarm history that hosts share.
//
//   alarm_host MEMORY_LOAD_PERCENT
//
// It starts the library with its clock shifted (support/clock_shift.h) and the memory load that
// it is given, so that a test that moves the clock on by ten minutes makes it record an episode
// of high memory with that figure. The library sees the processors idle, so that however busy
// the machine is, the host records no episode of high CPU. It says that it is ready once the
// library has tried to load the history, whether or not it could, and runs until it is ended.

#include <windows.h>

#include <cwchar>
#include <string_view>

#include "base/event.h"
#include "base/library.h"
#include "base/numbers.h"
#include "kelozipto/kelozipto.h"
#include "support/clock_shift.h"
#include "support/import_table.h"
#include "support/sample/sample.h"
#include "support/scripted_system_information.h"
#include "system/manager_window.h"

namespace {

using namespace kelozipto;

// A hundred equal parts, so that the library's percentage comes out as given.
constexpr DWORDLONG kPhysicalMemory = 100 * 64 * kMiB;
constexpr DWORD kPollInterval = 10;  // ms
// The alarms load the history only when the performance centre is installed.
constexpr auto kLoadWait = 60s;
constexpr std::wstring_view kHistoryFile = L"\\pfc_proc.dat";

DWORD memoryLoad = 0;
const Event historyOpened{Event::kManualReset};

BOOL WINAPI LoadedMemoryStatus(MEMORYSTATUSEX* status) {
  if (!GlobalMemoryStatusEx(status)) return FALSE;
  status->dwMemoryLoad = memoryLoad;
  status->ullTotalPhys = kPhysicalMemory;
  status->ullAvailPhys = kPhysicalMemory / 100 * (100 - memoryLoad);
  return TRUE;
}

HANDLE WINAPI WatchedCreateFile(const wchar_t* path, DWORD access, DWORD sharing,
                                SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD attributes,
                                HANDLE model) {
  const HANDLE file = CreateFileW(path, access, sharing, security, disposition, attributes, model);
  const DWORD error = GetLastError();
  if (std::wstring_view{path}.ends_with(kHistoryFile)) historyOpened.Set();
  SetLastError(error);
  return file;
}

// Counts all the time that the processors spent as idle.
LONG NTAPI IdleSystemInformation(ULONG kind, void* buffer, ULONG size, ULONG* written) {
  const LONG status = test::RealQuerySystemInformation()(kind, buffer, size, written);
  if (status >= 0 && kind == test::kProcessorTimesClass && buffer) {
    test::VisitProcessorTimes(buffer, written ? *written : size, [](test::ProcessorTimes& times) {
      times.idle = times.kernel + times.user;
    });
  }
  return status;
}

bool Redirect(HMODULE library, const char* function, const void* replacement) {
  return test::ReplaceImport(library, "kernel32.dll", function, replacement);
}

}  // namespace

int wmain(int count, wchar_t** arguments) {
  if (count < 2) return 1;
  memoryLoad = std::wcstoul(arguments[1], nullptr, 10);
  const HMODULE library = LoadLibraryW(L"C:\\Suite\\netmon\\Kelozipto.dll");
  const auto start = FindFunction<decltype(InitZipto)>(library, "InitZipto");
  if (!start || !test::ShiftClockOf(library) ||
      !Redirect(library, "GlobalMemoryStatusEx",
                reinterpret_cast<const void*>(&LoadedMemoryStatus)) ||
      !Redirect(library, "CreateFileW", reinterpret_cast<const void*>(&WatchedCreateFile)) ||
      !test::ScriptSystemInformation<IdleSystemInformation>(library)) {
    return 1;
  }
  start();

  HWND manager = nullptr;
  while (!(manager = test::FindManagerWindowOf(GetCurrentProcessId()))) Sleep(kPollInterval);
  if (!historyOpened.Wait(kLoadWait)) return 2;
  // Answered once the start is complete.
  SendMessageW(manager, WM_NULL, 0, 0);
  const UniqueHandle ready{sample::OpenReadyEvent(GetCurrentProcessId())};
  SetEvent(ready.Get());
  Sleep(INFINITE);
  return 0;
}
