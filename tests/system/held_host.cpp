// A second host of the built library, for the tests of the files that hosts share.
//
//   held_host FILE_NAME               asks for the list of programs until the library replaces it
//   held_host FILE_NAME GROUP CHOICE  stores the choice about what the group leaves behind
//
// Once the library is about to replace the file named FILE_NAME, it waits there: the host sets the
// event of ReplacingEventName, and lets the replacement happen once the event of GoAheadEventName
// is set. Then it stops the library. It exits with 0, or 2 when the library refused the choice.

#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>

#include "base/handle.h"
#include "base/library.h"
#include "base/text.h"
#include "kelozipto/kelozipto.h"
#include "support/import_table.h"
#include "support/sample/sample.h"
#include "system/held_host.h"

namespace {

using namespace kelozipto;

constexpr UINT kAnswer = WM_APP;
constexpr DWORD kScanIntervalMs = 100;
constexpr int kRefused = 2;

std::wstring heldName;
std::atomic<bool> isReplacing = false;
HANDLE replacing = nullptr;
HANDLE goAhead = nullptr;
HANDLE replaced = nullptr;

BOOL WINAPI MoveWhenAllowed(const wchar_t* from, const wchar_t* to, DWORD flags) {
  const bool isHeld = to && EndsWithNoCase(to, L"\\" + heldName);
  if (isHeld) {
    isReplacing = true;
    SetEvent(replacing);
    WaitForSingleObject(goAhead, INFINITE);
  }
  const BOOL moved = MoveFileExW(from, to, flags);
  if (isHeld) SetEvent(replaced);
  return moved;
}

// Waits for the end of the scan, so that no scan is left waiting in the library's queue.
void Scan(HMODULE library, HWND window) {
  const auto getAllData = FindFunction<decltype(GetAllData)>(library, "GetAllData");
  if (!getAllData(window, kAnswer, kCollectPrograms, FALSE)) return;
  const auto freeAllData = FindFunction<decltype(FreeAllData)>(library, "FreeAllData");
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message != kAnswer) continue;
    const auto reply = static_cast<AllDataReply>(message.wParam);
    if (reply == AllDataReply::kData) freeAllData(reinterpret_cast<AllDataBlock*>(message.lParam));
    if (reply == AllDataReply::kFinished) return;
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && argc != 4) return 1;
  heldName = argv[1];
  const DWORD pid = GetCurrentProcessId();
  const UniqueHandle replacingEvent{
      CreateEventW(nullptr, TRUE, FALSE, ReplacingEventName(pid).c_str())};
  const UniqueHandle goAheadEvent{
      CreateEventW(nullptr, TRUE, FALSE, GoAheadEventName(pid).c_str())};
  const UniqueHandle replacedEvent{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  replacing = replacingEvent.Get();
  goAhead = goAheadEvent.Get();
  replaced = replacedEvent.Get();
  const HWND window = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      nullptr, nullptr);

  const HMODULE library = LoadLibraryW(L"C:\\Suite\\netmon\\Kelozipto.dll");
  if (!library || !window || !replacing || !goAhead || !replaced ||
      !test::ReplaceImport(library, "kernel32.dll", "MoveFileExW",
                           reinterpret_cast<const void*>(&MoveWhenAllowed))) {
    return 1;
  }
  FindFunction<decltype(InitZipto)>(library, "InitZipto")();
  Scan(library, window);  // So that the start is complete.
  const UniqueHandle ready{sample::OpenReadyEvent(pid)};
  SetEvent(ready.Get());

  int exitCode = 0;
  if (argc == 4) {
    // The replacement happens within the call.
    const auto choose =
        FindFunction<decltype(SetAutoOptmGroupResidual)>(library, "SetAutoOptmGroupResidual");
    if (!choose(argv[2], ParseInt(std::wstring_view{argv[3]}))) exitCode = kRefused;
  } else {
    while (!isReplacing) {
      Scan(library, window);
      Sleep(kScanIntervalMs);
    }
    WaitForSingleObject(replaced, INFINITE);
  }
  FindFunction<decltype(TerminateZipto)>(library, "TerminateZipto")();
  return exitCode;
}
