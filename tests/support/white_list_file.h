// The file in which the library keeps the cloud's white list, made the way the cloud makes it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/settings.h"
#include "cloud/base64.h"

namespace kelozipto::test {

// Scrambled with the library's own key, unless another is given.
inline std::string WhiteListFile(std::string_view document,
                                 std::string_view key = Settings{}.whiteListKey) {
  std::string text{document};
  // The key does not repeat: its first letter serves for all that lies beyond it.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] ^= key[i < key.size() ? i : 0];
  return Base64EncodeText(AsBytes(text));
}

// A list of one process, named by its version.
inline std::string WhiteListOf(std::string_view version, std::string_view processName) {
  return WhiteListFile("<CloudWhiteList version=\"" + std::string{version} +
                       "\"><Process count=\"1\">" + std::string{processName} +
                       "</Process></CloudWhiteList>");
}

}  // namespace kelozipto::test
