// A stranger to the library: it finds the manager's window by its class and sends it white-program
// records, each naming another program, as fast as the window takes them. Ends with 0 when every
// record was taken in time.
//
//   copy_data_sender.exe COUNT
#include <windows.h>

#include <cstdlib>
#include <string>

#include "base/text.h"
#include "base/window.h"
#include "model/messages.h"
#include "model/provider_records.h"

namespace kelozipto {
namespace {

constexpr auto kSendLimit = 10s;

int Run(unsigned count) {
  const HWND manager = FindWindowExW(HWND_MESSAGE, nullptr, kManagerWindowClass, nullptr);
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

}  // namespace
}  // namespace kelozipto

int wmain(int count, wchar_t** arguments) {
  return count > 1 ? kelozipto::Run(std::wcstoul(arguments[1], nullptr, 10)) : 3;
}
