// Finds modules and their exports in 64-bit memory, which 32-bit code cannot point at and so reads
// by copying. No count or link that is read there is trusted. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace kelozipto {

using Address64 = std::uint64_t;

// Fills all of `buffer` from `address`, or answers false.
using MemoryReader64 = std::function<bool(Address64 address, std::span<std::uint8_t> buffer)>;

// The base of the loaded module with that file name. `teb` is any thread's 64-bit block.
std::optional<Address64> FindModule64(const MemoryReader64& read, Address64 teb,
                                      std::wstring_view name);

// The address of the function that the module exports under exactly that name.
std::optional<Address64> FindExport64(const MemoryReader64& read, Address64 module,
                                      std::string_view name);

}  // namespace kelozipto
