// Narrowing that stops at the limits instead of wrapping, and units of size.
#pragma once

#include <windows.h>

#include <concepts>
#include <cstdint>
#include <limits>
#include <utility>

namespace kelozipto {

inline constexpr std::uint64_t kKiB = 1024;
inline constexpr std::uint64_t kMiB = 1024 * kKiB;
inline constexpr std::uint64_t kGiB = 1024 * kMiB;

// The value of type To that is nearest to `value`.
template <std::integral To, std::integral From>
constexpr To Saturate(From value) {
  using Limits = std::numeric_limits<To>;
  if (std::cmp_less(value, Limits::min())) return Limits::min();
  if (std::cmp_greater(value, Limits::max())) return Limits::max();
  return static_cast<To>(value);
}

constexpr DWORD SaturateToDword(std::integral auto value) { return Saturate<DWORD>(value); }
constexpr int SaturateToInt(std::integral auto value) { return Saturate<int>(value); }

}  // namespace kelozipto
