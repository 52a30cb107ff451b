#include "cloud/base64.h"

#include <algorithm>
#include <cstddef>

#include <mbedtls/base64.h>

namespace kelozipto {

std::string Base64EncodeText(ByteView bytes) {
  Bytes text((bytes.size() + 2) / 3 * 4 + 1);
  std::size_t length = 0;
  if (mbedtls_base64_encode(text.data(), text.size(), &length, bytes.data(), bytes.size()) != 0) {
    return {};
  }
  return std::string{AsText(text).substr(0, length)};
}

Bytes Base64DecodeText(std::string_view text) {
  // The decoder would drop an incomplete last group and report success.
  if (std::ranges::count_if(text, [](char c) { return c > ' '; }) % 4 != 0) return {};
  Bytes bytes(text.size() / 4 * 3);
  std::size_t size = 0;
  if (mbedtls_base64_decode(bytes.data(), bytes.size(), &size, AsBytes(text).data(), text.size()) !=
      0) {
    return {};
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace kelozipto
