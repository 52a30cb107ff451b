// The cipher of the event service: RSA-1024 with its public key, in both directions. On the wire a
// text is Base64 blocks joined by "|&|". `modulusHex` is the key; with an empty one both functions
// fail. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelozipto {

// Only the service can read the result, which is different each time.
std::optional<std::string> EncryptRequestText(std::string_view text, const std::string& modulusHex);

// Nothing unless every block was made with the service's private key.
std::optional<std::string> DecryptReplyText(std::string_view text, const std::string& modulusHex);

}  // namespace kelozipto
