// Calls into the 64-bit ntdll that every WOW64 process carries, by switching the calling thread to
// 64-bit mode for the length of one call. Outside WOW64, and after a fault, each operation gives
// nothing. Any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "monitor/loader_walk_64.h"

namespace kelozipto {

// Widens without the sign, which matters above 2 GiB.
inline Address64 ToAddress64(const void* pointer) {
  return reinterpret_cast<std::uintptr_t>(pointer);
}

// Calls by the Windows x64 convention, with integer and pointer arguments.
std::optional<std::uint64_t> Call64BitFunction(Address64 function,
                                               std::initializer_list<std::uint64_t> arguments);

// Copies from this process's 64-bit address space. Has the form of a MemoryReader64.
bool Memcpy64(Address64 source, std::span<std::uint8_t> destination);

std::optional<Address64> GetNtdll64Base();
std::optional<Address64> GetLdrGetProcedureAddress64();
std::optional<Address64> GetNtQueryInformationThread64();

}  // namespace kelozipto
