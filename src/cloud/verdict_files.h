// The formats of the verdict cache's files: perfcld.dat, with its shipped starting set
// perfbase.dat, and perfcld.sid. Pure functions.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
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
// Yields the records up to the first damaged one, all of them.
CacheFileContent DecodeCacheFile(ByteView file);

// What a load keeps of a cache file, whatever the file holds: the newest entries, at most so many
// in all and so many for each match map, and the answer texts of their keys. Of two entries for
// one pattern the newer counts, the later of two as new. An entry stored after `now` (Unix
// seconds) counts as the oldest; one that no match map takes is left out.
struct CacheFileBounds {
  std::size_t entries = 0;
  std::size_t entriesPerMap = 0;
  std::int64_t now = 0;
};

// Reads a cache file piece by piece, as it is read from the disk: besides what it keeps, it holds
// no more than one record, and of a record that it does not keep nothing. The file format puts the
// answer texts after the entries, so a text that comes before its entry is not kept.
class BoundedCacheFileReader {
 public:
  explicit BoundedCacheFileReader(CacheFileBounds bounds);
  BoundedCacheFileReader(const BoundedCacheFileReader&) = delete;
  BoundedCacheFileReader& operator=(const BoundedCacheFileReader&) = delete;
  ~BoundedCacheFileReader();

  // Takes the next bytes of the file. False once a damaged record has ended the records, after
  // which nothing more counts.
  bool Feed(ByteView bytes);
  // The entries in the order of the file.
  CacheFileContent Take();

 private:
  class Selection;
  class Parser;
  std::unique_ptr<Selection> selection_;
  std::unique_ptr<Parser> parser_;
};

std::string EncodeSoftIdFile(const SoftIdMap& softIds);
// Yields the records up to the first damaged one.
SoftIdMap DecodeSoftIdFile(std::string_view file);

DWORD CacheChecksum(ByteView data);

// Reads up to the first other character; nothing when the text begins with no hexadecimal digit.
std::optional<std::uint64_t> ParseHexUInt64(std::string_view text);

}  // namespace kelozipto
