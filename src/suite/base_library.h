// The suite's base library: digests and the second machine identifier. Any thread may call.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "base/bytes.h"

namespace kelozipto {

// Loads the base and the network library from the suite root. Only the first call does anything,
// and a library that is missing then stays missing.
void LoadBaseLibraries();

// The room in characters, terminator included, that each use gives the text of a digest. The
// library writes no more than that, so every process of the suite that reads the same texts must
// ask alike.
inline constexpr DWORD kNameDigestRoom = 256;      // Anonymised program names.
inline constexpr DWORD kSignatureDigestRoom = 50;  // Signatures and the network monitor's sections.
inline constexpr DWORD kKeyDigestRoom = 40;        // Verdict keys and icon file names.

// The digest as bytes and as text. Nothing before LoadBaseLibraries, or without the library, or
// when it fails.
std::optional<Bytes> RawDigest(ByteView data);
std::optional<std::wstring> DigestText(ByteView data, DWORD room = kKeyDigestRoom);

// The text that the library left in the room, whatever it answered; empty without the library.
std::wstring DigestTextAsWritten(ByteView data, DWORD room);

// Loads the base library if need be. Empty when unknown; the next call then asks again.
std::wstring GetSecondaryMachineId();

}  // namespace kelozipto
