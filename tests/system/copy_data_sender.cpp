// A stranger to the library: it finds the manager's window by its class and sends it white-program
// records, each naming another program, as fast as the window takes them; or it writes the software
// manager's lists, as any program of the user can, and has the library read them again. Ends with 0
// when every message was taken in time.
//
//   copy_data_sender.exe COUNT
//   copy_data_sender.exe --exe-event FILE   the bytes of the file are the lists' value
#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/files.h"
#include "base/numbers.h"
#include "base/registry.h"
#include "base/text.h"
#include "base/window.h"
#include "model/messages.h"
#include "model/provider_records.h"

namespace kelozipto {
namespace {

constexpr auto kSendLimit = 10s;
constexpr std::size_t kMaxValueBytes = 16 * kMiB;

HWND FindManager() { return FindWindowExW(HWND_MESSAGE, nullptr, kManagerWindowClass, nullptr); }

int SendRecords(unsigned count) {
  const HWND manager = FindManager();
  if (!manager) return 1;
  for (unsigned number = 0; number < count; ++number) {
    WhiteProgramRecord record{};
    Format(L"C:\\Flood\\Program %u\\", number).copy(record.path, std::size(record.path) - 1);
    if (!SendCopyData(manager, static_cast<ULONG_PTR>(CopyDataCode::kWhiteProgram), AsBytes(record),
                      SMTO_BLOCK, kSendLimit)) {
      return 2;
    }
  }
  return 0;
}

int ReplaceExeEvents(const std::wstring& file) {
  const auto value = ReadWholeFile(file, kMaxValueBytes);
  const auto key = RegistryKey::Create(HKEY_CURRENT_USER, L"SOFTWARE\\KeloAppvault\\message");
  if (!value || !key.WriteBinary(L"exe_event", *value)) return 4;
  const HWND manager = FindManager();
  if (!manager) return 1;
  return SendCopyData(manager, static_cast<ULONG_PTR>(CopyDataCode::kReloadExeEvents), {},
                      SMTO_BLOCK, kSendLimit)
             ? 0
             : 2;
}

}  // namespace
}  // namespace kelozipto

int wmain(int count, wchar_t** arguments) {
  if (count > 2 && std::wstring_view{arguments[1]} == L"--exe-event") {
    return kelozipto::ReplaceExeEvents(arguments[2]);
  }
  return count > 1 ? kelozipto::SendRecords(std::wcstoul(arguments[1], nullptr, 10)) : 3;
}
