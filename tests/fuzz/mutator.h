// Makes damaged inputs out of valid ones. An input depends on nothing but the samples, the seed and
// its number, so any one of them can be made again on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kelozipto::fuzz {

inline constexpr std::size_t kMaxMutantBytes = 64 * 1024;

std::string MakeMutant(std::span<const std::string> samples, std::uint32_t seed,
                       std::uint32_t number);

}  // namespace kelozipto::fuzz
