// A second host of the built library, for the tests of the verdict cache that hosts share.
//
//   cache_host PROGRAM_PATH [--die-while-saving | --await-held-cache-file]
//
// It starts the library with its clock shifted (support/clock_shift.h), says that it is ready once
// the start is complete and the program has a verdict, and stops the library, which saves the
// cache, when the event of SaveNowEventName is set. On --await-held-cache-file, an open of the
// cache file in the stop that meets another process's hold sets the event of
// CacheFileHeldEventName and fails only once the event of CacheFileFreedEventName is set, so that
// the library's next try finds the file free however late either process runs.

#include <windows.h>

#include <iterator>
#include <string_view>

#include "base/handle.h"
#include "base/library.h"
#include "base/paths.h"
#include "kelozipto/kelozipto.h"
#include "support/clock_shift.h"
#include "support/import_table.h"
#include "support/sample/sample.h"
#include "system/cache_host.h"
#include "system/manager_window.h"

namespace {

using namespace kelozipto;

constexpr UINT kDiedExitCode = 77;
constexpr wchar_t kCacheFile[] = L"perfcld.dat";

UniqueHandle cacheFileHeld;
UniqueHandle cacheFileFreed;

BOOL WINAPI WriteHalfAndDie(HANDLE file, const void* data, DWORD size, DWORD* written,
                            OVERLAPPED* overlapped) {
  WriteFile(file, data, size / 2, written, overlapped);
  return TerminateProcess(GetCurrentProcess(), kDiedExitCode);
}

// Holds up only the opens of the cache file itself: the temporary files of a save have other names.
HANDLE WINAPI AwaitingCreateFile(const wchar_t* path, DWORD access, DWORD sharing,
                                 SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD attributes,
                                 HANDLE model) {
  const HANDLE file = CreateFileW(path, access, sharing, security, disposition, attributes, model);
  const DWORD error = GetLastError();
  if (file == INVALID_HANDLE_VALUE && error == ERROR_SHARING_VIOLATION &&
      lstrcmpiW(FileNameOf(path).c_str(), kCacheFile) == 0) {
    SignalObjectAndWait(cacheFileHeld.Get(), cacheFileFreed.Get(), INFINITE, FALSE);
  }
  SetLastError(error);
  return file;
}

UniqueHandle MakeEvent(const std::wstring& name) {
  return UniqueHandle{CreateEventW(nullptr, TRUE, FALSE, name.c_str())};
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

  const DWORD pid = GetCurrentProcessId();
  const std::wstring_view mode = arguments[count - 1];
  const bool awaitsHeldFile = mode == kAwaitHeldCacheFile;
  if (awaitsHeldFile) {
    cacheFileHeld = MakeEvent(CacheFileHeldEventName(pid));
    cacheFileFreed = MakeEvent(CacheFileFreedEventName(pid));
    if (!cacheFileHeld || !cacheFileFreed) return 1;
  }
  const UniqueHandle saveNow = MakeEvent(SaveNowEventName(pid));
  const UniqueHandle ready{sample::OpenReadyEvent(pid)};
  SetEvent(ready.Get());
  WaitForSingleObject(saveNow.Get(), INFINITE);

  if (mode == std::wstring_view{L"--die-while-saving"} &&
      !test::ReplaceImport(library, "kernel32.dll", "WriteFile",
                           reinterpret_cast<const void*>(&WriteHalfAndDie))) {
    return 1;
  }
  // Only the stop's opens: the library runs no save before it.
  if (awaitsHeldFile && !test::ReplaceImport(library, "kernel32.dll", "CreateFileW",
                                             reinterpret_cast<const void*>(&AwaitingCreateFile))) {
    return 1;
  }
  FindFunction<decltype(TerminateZipto)>(library, "TerminateZipto")();
  return 0;
}
