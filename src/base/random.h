// Random numbers that leave the C runtime's generator, which the host may share, alone.
#pragma once

#include <cstdint>
#include <span>

namespace kelozipto {

// The sequence that srand and rand give on Windows. For sampling and jitter, never for secrets.
class WeakRandom {
 public:
  // Seeded with the tick count.
  WeakRandom();
  explicit WeakRandom(std::uint32_t seed) : state_(seed) {}

  // From 0 to 32767.
  int Next();

 private:
  std::uint32_t state_;
};

// Bytes from the system's cryptographic generator.
[[nodiscard]] bool FillRandom(std::span<std::uint8_t> bytes);

}  // namespace kelozipto
