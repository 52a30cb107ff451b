// Has the built library, inside a second host, call a function of the host's in place of the
// system's information call, which the library finds by name at run time rather than through its
// import table.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "support/import_table.h"

namespace kelozipto::test {

inline constexpr ULONG kProcessListClass = 5;
inline constexpr ULONG kProcessorTimesClass = 8;

using QuerySystemInformation = LONG NTAPI(ULONG, void*, ULONG, ULONG*);

// The layout of one processor's times, information class 8.
struct ProcessorTimes {
  std::uint64_t idle;
  std::uint64_t kernel;  // Idle time included.
  std::uint64_t user;
  std::uint64_t unused[2];
  ULONG interrupts;
};
static_assert(sizeof(ProcessorTimes) == 48);

inline QuerySystemInformation* RealQuerySystemInformation() {
  static auto* const query = reinterpret_cast<QuerySystemInformation*>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "ZwQuerySystemInformation")));
  return query;
}

// Calls `visit` with each processor's times of an answer of class 8, and stores what it leaves.
template <class Visit>
void VisitProcessorTimes(void* buffer, ULONG bytes, Visit visit) {
  auto* const times = static_cast<std::byte*>(buffer);
  for (ULONG at = 0; at + sizeof(ProcessorTimes) <= bytes; at += sizeof(ProcessorTimes)) {
    ProcessorTimes processor;
    std::memcpy(&processor, times + at, sizeof processor);
    visit(processor);
    std::memcpy(times + at, &processor, sizeof processor);
  }
}

template <QuerySystemInformation* Script>
FARPROC WINAPI ScriptingProcAddress(HMODULE module, const char* name) {
  const FARPROC found = GetProcAddress(module, name);
  const bool isByName = reinterpret_cast<UINT_PTR>(name) > 0xFFFF;
  if (!found || !isByName || std::string_view{name} != "ZwQuerySystemInformation") return found;
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(Script));
}

// Call it before the library first asks the system. False when it cannot look functions up.
template <QuerySystemInformation* Script>
bool ScriptSystemInformation(HMODULE library) {
  return RealQuerySystemInformation() &&
         ReplaceImport(library, "kernel32.dll", "GetProcAddress",
                       reinterpret_cast<const void*>(&ScriptingProcAddress<Script>));
}

}  // namespace kelozipto::test
