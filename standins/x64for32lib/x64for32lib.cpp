// Stands in for the 64-bit helper library. It reads the other process through the calls that
// WOW64's ntdll offers for 64-bit addresses; where those are missing, the command line is empty.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "base/library.h"
#include "base/no_throw.h"
#include "suite/command_line_64.h"

namespace kelozipto {
namespace {

using Address64 = std::uint64_t;

constexpr ULONG kProcessBasicInformation = 0;
constexpr Address64 kParametersInPeb = 0x20;
constexpr Address64 kCommandLineInParameters = 0x70;

struct BasicInformation64 {
  std::uint64_t exitStatus;
  Address64 peb;
  std::uint64_t rest[4];
};
static_assert(sizeof(BasicInformation64) == 48);

struct CountedText64 {
  WORD bytes;
  WORD capacityBytes;
  Address64 characters;
};
static_assert(sizeof(CountedText64) == 16);

bool ReadMemory(HANDLE process, Address64 address, void* buffer, std::size_t bytes) {
  using Read = LONG __stdcall(HANDLE, Address64, void*, std::uint64_t, std::uint64_t*);
  const auto read = FindSystemFunction<Read>(L"ntdll.dll", "NtWow64ReadVirtualMemory64");
  return read && read(process, address, buffer, bytes, nullptr) >= 0;
}

template <class T>
std::optional<T> ReadValue(HANDLE process, Address64 address) {
  T value;
  if (!ReadMemory(process, address, &value, sizeof value)) return std::nullopt;
  return value;
}

std::optional<Address64> FindPeb(HANDLE process) {
  using Query = LONG __stdcall(HANDLE, ULONG, void*, ULONG, ULONG*);
  const auto query = FindSystemFunction<Query>(L"ntdll.dll", "NtWow64QueryInformationProcess64");
  BasicInformation64 basic{};
  if (!query || query(process, kProcessBasicInformation, &basic, sizeof basic, nullptr) < 0) {
    return std::nullopt;
  }
  return basic.peb;
}

// The number of characters read.
std::size_t ReadCommandLine(HANDLE process, std::span<wchar_t> buffer) {
  const auto peb = FindPeb(process);
  if (!peb) return 0;
  const auto parameters = ReadValue<Address64>(process, *peb + kParametersInPeb);
  if (!parameters) return 0;
  const auto line = ReadValue<CountedText64>(process, *parameters + kCommandLineInParameters);
  if (!line) return 0;
  const std::size_t length = std::min(line->bytes / sizeof(wchar_t), buffer.size());
  return ReadMemory(process, line->characters, buffer.data(), length * sizeof(wchar_t)) ? length
                                                                                        : 0;
}

}  // namespace
}  // namespace kelozipto

// Outside the namespace, where the caller's side has the same name.
extern "C" __declspec(dllexport) kelozipto::GetCommandLine64Function GetCommandLine64;

void __stdcall GetCommandLine64(HANDLE process, wchar_t* buffer, DWORD characters) {
  if (characters == 0) return;
  const std::size_t length = kelozipto::NoThrow(0, [&] {
    return kelozipto::ReadCommandLine(process, {buffer, characters - 1});
  });
  buffer[length] = L'\0';
}
