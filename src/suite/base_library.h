// The suite's base library: digests and the second machine identifier. Any thread may call.
#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"

namespace kelozipto {

// Loads the base and the network library from the suite root. Only the first call does anything,
// and a library that is missing then stays missing.
void LoadBaseLibraries();

// The digest as bytes and as text. Nothing before LoadBaseLibraries, or without the library.
std::optional<Bytes> RawDigest(ByteView data);
std::optional<std::wstring> DigestText(ByteView data);

// Loads the base library if need be. Empty when unknown; the next call then asks again.
std::wstring GetSecondaryMachineId();

}  // namespace kelozipto
