// The formats of the verdict cache's files: perfcld.dat, with its shipped starting set
// perfbase.dat, and perfcld.sid. Pure functions.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "cloud/verdict_entry.h"

namespace kelozipto {

// Every byte of the two binary files is combined with this one by XOR.
inline constexpr BYTE kCacheScrambleByte = 0x5A;

// The save time that marks a shipped starting set.
inline constexpr std::int64_t kBaseFileTime = 0x1234;

struct CacheFileContent {
  std::int64_t saveTime = 0;  // Unix seconds; 0 when the header is damaged.
  std::vector<VerdictCacheEntry> entries;
  std::map<std::wstring, std::wstring> descriptions;  // By key.
};

using SoftIdMap = std::map<std::int64_t, std::wstring>;  // Software id to key.

// What each part of an encoded cache file takes, so that a writer can keep it under a reader's
// limit: the header, an entry's record, and a description's record (none for an empty one).
inline constexpr std::size_t kCacheFileHeaderBytes = 20;
std::size_t EncodedEntryBytes(const VerdictCacheEntry& entry);
std::size_t EncodedDescriptionBytes(std::wstring_view description);

// Each id of the soft-id file takes one record of this size.
inline constexpr std::size_t kSoftIdRecordBytes = 50;

Bytes EncodeCacheFile(const CacheFileContent& content);
// Yields the records up to the first damaged one.
CacheFileContent DecodeCacheFile(ByteView file);

std::string EncodeSoftIdFile(const SoftIdMap& softIds);
// Yields the records up to the first damaged one.
SoftIdMap DecodeSoftIdFile(std::string_view file);

DWORD CacheChecksum(ByteView data);

// Reads up to the first other character; nothing when the text begins with no hexadecimal digit.
std::optional<std::uint64_t> ParseHexUInt64(std::string_view text);

}  // namespace kelozipto
