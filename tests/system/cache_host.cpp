// A second host of the built library, for the tests of the verdict cache that hosts share.
//
//   cache_host PROGRAM_PATH [--die-while-saving]
//
// It starts the library with its clock shifted (support/clock_shift.h), says that it is ready once
// the start is complete and the program has a verdict, and stops the library, which saves the
// cache, when the event of SaveNowEventName is set.

#include <windows.h>

#include <iterator>
#include <string_view>

#include "base/handle.h"
#include "base/library.h"
#include "kelozipto/kelozipto.h"
#include "support/clock_shift.h"
#include "support/sample/sample.h"
#include "system/cache_host.h"
#include "system/import_hook.h"
#include "system/manager_window.h"

namespace {

using namespace kelozipto;
using kelozipto::test::RedirectImport;

constexpr UINT kDiedExitCode = 77;

BOOL WINAPI WriteHalfAndDie(HANDLE file, const void* data, DWORD size, DWORD* written,
                            OVERLAPPED* overlapped) {
  WriteFile(file, data, size / 2, written, overlapped);
  return TerminateProcess(GetCurrentProcess(), kDiedExitCode);
}

}  // namespace

int wmain(int count, wchar_t** arguments) {
  const HMODULE library = LoadLibraryW(L"C:\\Suite\\netmon\\Kelozipto.dll");
  if (!library || count < 2 || !test::ShiftClockOf(library)) return 1;
  FindFunction<decltype(InitZipto)>(library, "InitZipto")();

  const auto getName =
      FindFunction<decltype(GeDisplayNameByFilePath)>(library, "GeDisplayNameByFilePath");
  wchar_t name[MAX_PATH];
  while (!getName(arguments[1], name, std::size(name))) Sleep(100);
  // The verdicts are loaded early in the start, and its timers are set after them.
  SendMessageW(test::FindManagerWindowOf(GetCurrentProcessId()), WM_NULL, 0, 0);

  const UniqueHandle saveNow{
      CreateEventW(nullptr, TRUE, FALSE, SaveNowEventName(GetCurrentProcessId()).c_str())};
  const UniqueHandle ready{sample::OpenReadyEvent(GetCurrentProcessId())};
  SetEvent(ready.Get());
  WaitForSingleObject(saveNow.Get(), INFINITE);

  if (arguments[count - 1] == std::wstring_view{L"--die-while-saving"})
    RedirectImport(library, L"kernel32.dll", "WriteFile", WriteHalfAndDie);
  FindFunction<decltype(TerminateZipto)>(library, "TerminateZipto")();
  return 0;
}
