#include "system/provider_host.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/library.h"
#include "base/text.h"
#include "kelozipto/kelozipto.h"
#include "model/suite_windows.h"
#include "support/clock_shift.h"
#include "support/scripted_system_information.h"

namespace kelozipto::provider_host {
namespace {

std::wstring_view fault;
std::vector<std::wstring_view> busyImages;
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

// The start of a process's entry in an answer of class 5, as the system writes it for a 32-bit
// caller.
struct ProcessEntry {
  ULONG nextOffset;
  ULONG threadCount;
  std::uint64_t unused[3];
  std::uint64_t creationTime;
  std::uint64_t userTime;
  std::uint64_t kernelTime;
  UNICODE_STRING name;
};
static_assert(offsetof(ProcessEntry, name) == 0x38);

// The processors' time as this thread was last told it, and as it was first told it. The library
// reads the processors' times just before each list of processes on the same thread, so a share
// of the difference is exactly the share of the machine that it works out.
thread_local std::uint64_t processorTime = 0;
thread_local std::uint64_t firstProcessorTime = 0;

// The share of the processors' time since this thread first asked for it, and a hair more, so that
// the library's cut to whole percents gives the share itself.
std::uint64_t BusyTime() {
  constexpr std::uint64_t kWhole = 10'000;
  constexpr std::uint64_t kShare = kWhole / 100 * kBusyPercent + 1;
  return (processorTime - firstProcessorTime) * kShare / kWhole;
}

void NoteProcessorTimes(void* buffer, ULONG bytes) {
  std::uint64_t total = 0;
  test::VisitProcessorTimes(buffer, bytes, [&](const test::ProcessorTimes& times) {
    total += times.kernel + times.user;
  });
  processorTime = total;
  if (firstProcessorTime == 0) firstProcessorTime = total;
}

void MakeBusy(void* buffer, ULONG bytes) {
  auto* const list = static_cast<std::byte*>(buffer);
  for (ULONG at = 0; at + sizeof(ProcessEntry) <= bytes;) {
    auto* const process = reinterpret_cast<ProcessEntry*>(list + at);
    const std::wstring_view name{process->name.Buffer, process->name.Length / sizeof(wchar_t)};
    const auto isNamed = [&](std::wstring_view image) { return EqualsNoCase(name, image); };
    if (process->name.Buffer && std::ranges::any_of(busyImages, isNamed)) {
      process->userTime = BusyTime();
      process->kernelTime = 0;
    }
    if (process->nextOffset == 0) break;
    at += process->nextOffset;
  }
}

LONG NTAPI BusySystemInformation(ULONG kind, void* buffer, ULONG size, ULONG* written) {
  const LONG status = test::RealQuerySystemInformation()(kind, buffer, size, written);
  if (status < 0 || !buffer) return status;
  const ULONG bytes = written ? std::min(*written, size) : size;
  if (kind == test::kProcessorTimesClass) NoteProcessorTimes(buffer, bytes);
  if (kind == test::kProcessListClass) MakeBusy(buffer, bytes);
  return status;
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
  if (!busyImages.empty() && !test::ScriptSystemInformation<BusySystemInformation>(library)) {
    return 1;
  }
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
  using namespace kelozipto::provider_host;
  if (count > 2 && arguments[1] == std::wstring_view{kBusy}) {
    busyImages.assign(arguments + 2, arguments + count);
  } else if (count > 1) {
    fault = arguments[1];
  }
  return kelozipto::provider_host::Run();
}
