#include "monitor/process_command_line.h"

#include <windows.h>

#include <winternl.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "base/handle.h"
#include "base/library.h"
#include "base/process.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "suite/command_line_64.h"

namespace kelozipto {
namespace {

static_assert(offsetof(PEB, ProcessParameters) == 16);
static_assert(offsetof(RTL_USER_PROCESS_PARAMETERS, ImagePathName) == 56);
static_assert(offsetof(RTL_USER_PROCESS_PARAMETERS, CommandLine) == 64);

// `address` lies in the other process.
template <class T>
std::optional<T> ReadRemote(HANDLE process, const T* address) {
  T value;
  if (!ReadProcessMemory(process, address, &value, sizeof value, nullptr)) return std::nullopt;
  return value;
}

std::optional<RTL_USER_PROCESS_PARAMETERS> ReadProcessParameters(HANDLE process) {
  static const auto query = FindSystemFunction<decltype(NtQueryInformationProcess)>(
      L"ntdll.dll", "NtQueryInformationProcess");
  PROCESS_BASIC_INFORMATION basics{};
  if (!query || query(process, ProcessBasicInformation, &basics, sizeof basics, nullptr) < 0) {
    return std::nullopt;
  }
  const auto peb = ReadRemote(process, basics.PebBaseAddress);
  return peb ? ReadRemote(process, peb->ProcessParameters) : std::nullopt;
}

std::wstring ReadCommandLine32(HANDLE process) {
  const auto parameters = ReadProcessParameters(process);
  if (!parameters || parameters->ImagePathName.Length == 0) return {};
  const UNICODE_STRING& line = parameters->CommandLine;
  std::vector<wchar_t> text(line.Length / sizeof(wchar_t));
  if (!ReadProcessMemory(process, line.Buffer, text.data(), text.size() * sizeof(wchar_t),
                         nullptr)) {
    return {};
  }
  return FieldText(text);
}

}  // namespace

std::wstring ReadProcessCommandLine(DWORD pid) {
  const UniqueHandle process = OpenProcessForReading(pid);
  if (!process) return {};
  const bool is64Bit = Is64BitOs() && !IsWow64ProcessHandle(process.Get());
  return is64Bit ? GetCommandLine64(process.Get()) : ReadCommandLine32(process.Get());
}

}  // namespace kelozipto
