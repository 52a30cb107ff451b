// AES-128 decryption in CBC mode, after FIPS-197. A pure function, for any thread.
#pragma once

#include <optional>

#include "base/bytes.h"

namespace kelozipto {

// Nothing unless the key and the IV have 16 bytes and the data is whole blocks. Padding stays on.
std::optional<Bytes> AesCbcDecrypt(ByteView key, ByteView iv, ByteView data);

}  // namespace kelozipto
