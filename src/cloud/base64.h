// Standard Base64 with padding. Pure functions, for any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.h"

namespace kelozipto {

// Without line breaks.
std::string Base64EncodeText(ByteView bytes);

// Line breaks are passed over. An invalid text gives no bytes.
Bytes Base64DecodeText(std::string_view text);

}  // namespace kelozipto
