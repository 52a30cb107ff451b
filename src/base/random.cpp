#include "base/random.h"

#include <windows.h>

#include <wincrypt.h>

#include "base/clock.h"
#include "base/scope_exit.h"

namespace kelozipto {

WeakRandom::WeakRandom() : WeakRandom(Tick::Now().Count()) {}

int WeakRandom::Next() {
  constexpr std::uint32_t kMultiplier = 214013;
  constexpr std::uint32_t kIncrement = 2531011;
  state_ = state_ * kMultiplier + kIncrement;
  return static_cast<int>(state_ >> 16 & 0x7FFF);
}

bool FillRandom(std::span<std::uint8_t> bytes) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL,
                            CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
    return false;
  }
  const ScopeExit release{[&] { CryptReleaseContext(provider, 0); }};
  return CryptGenRandom(provider, bytes.size(), bytes.data());
}

}  // namespace kelozipto
