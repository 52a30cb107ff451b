// The other side of the library's AES, which only decrypts.
#pragma once

#include <string>
#include <string_view>

#include <mbedtls/aes.h>

#include "base/bytes.h"

namespace kelozipto::fuzz {

inline constexpr std::string_view kAesKeyAndIv = "0123456789abcdef";

// Pads with zeros.
inline std::string AesEncrypt(std::string text) {
  text.resize((text.size() + 15) / 16 * 16);
  Bytes data{text.begin(), text.end()};
  Bytes iv{kAesKeyAndIv.begin(), kAesKeyAndIv.end()};
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  mbedtls_aes_setkey_enc(&aes, iv.data(), 128);
  mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, data.size(), iv.data(), data.data(),
                        data.data());
  mbedtls_aes_free(&aes);
  return std::string{AsText(data)};
}

}  // namespace kelozipto::fuzz
