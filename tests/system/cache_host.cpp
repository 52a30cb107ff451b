// A second host of the built library, for the tests of the verdict cache that hosts share.
//
//   cache_host PROGRAM_PATH [--die-while-saving]
//
// It starts the library, says that it is ready once the program has a verdict, and stops the
// library, which saves the cache, when the event of SaveNowEventName is set.

#include <windows.h>

#include <cstddef>
#include <iterator>
#include <string_view>

#include "base/handle.h"
#include "base/library.h"
#include "kelozipto/kelozipto.h"
#include "support/sample/sample.h"
#include "system/cache_host.h"

namespace {

using namespace kelozipto;

constexpr UINT kDiedExitCode = 77;

BOOL WINAPI WriteHalfAndDie(HANDLE file, const void* data, DWORD size, DWORD* written,
                            OVERLAPPED* overlapped) {
  WriteFile(file, data, size / 2, written, overlapped);
  return TerminateProcess(GetCurrentProcess(), kDiedExitCode);
}

template <class T>
T* At(HMODULE module, DWORD offset) {
  return reinterpret_cast<T*>(reinterpret_cast<std::byte*>(module) + offset);
}

// Redirects the library's import of WriteFile.
void DieAtNextWrite(HMODULE library) {
  const auto* const headers =
      At<IMAGE_NT_HEADERS>(library, At<IMAGE_DOS_HEADER>(library, 0)->e_lfanew);
  const IMAGE_DATA_DIRECTORY table =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IAT];
  auto* const imports = At<decltype(WriteFile)*>(library, table.VirtualAddress);
  DWORD protection = 0;
  VirtualProtect(imports, table.Size, PAGE_READWRITE, &protection);
  const auto original = FindSystemFunction<decltype(WriteFile)>(L"kernel32.dll", "WriteFile");
  for (DWORD index = 0; index < table.Size / sizeof *imports; ++index) {
    if (imports[index] == original) imports[index] = WriteHalfAndDie;
  }
}

}  // namespace

int wmain(int count, wchar_t** arguments) {
  const HMODULE library = LoadLibraryW(L"C:\\Suite\\netmon\\Kelozipto.dll");
  if (!library || count < 2) return 1;
  FindFunction<decltype(InitZipto)>(library, "InitZipto")();

  const auto getName =
      FindFunction<decltype(GeDisplayNameByFilePath)>(library, "GeDisplayNameByFilePath");
  wchar_t name[MAX_PATH];
  while (!getName(arguments[1], name, std::size(name))) Sleep(100);

  const UniqueHandle saveNow{
      CreateEventW(nullptr, TRUE, FALSE, SaveNowEventName(GetCurrentProcessId()).c_str())};
  const UniqueHandle ready{sample::OpenReadyEvent(GetCurrentProcessId())};
  SetEvent(ready.Get());
  WaitForSingleObject(saveNow.Get(), INFINITE);

  if (arguments[count - 1] == std::wstring_view{L"--die-while-saving"}) DieAtNextWrite(library);
  FindFunction<decltype(TerminateZipto)>(library, "TerminateZipto")();
  return 0;
}
