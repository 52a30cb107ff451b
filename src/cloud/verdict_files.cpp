#include "cloud/verdict_files.h"

#include <cstddef>
#include <utility>

#include "base/text.h"

namespace kelozipto {
namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kMaxImagePathBytes = 260;
constexpr std::size_t kPatternBytesLimit = 4096;
constexpr std::size_t kSoftIdDigits = 16;
static_assert(kSoftIdRecordBytes == kSoftIdDigits + 1 + kKeyBytes + 1);

enum class RecordType : DWORD { kEntry = 0x30, kDescription = 0x60 };

#pragma pack(push, 4)
struct VerdictCacheFileHeader {
  DWORD tag;
  DWORD timeBytes;
  DWORD timeChecksum;
  std::int64_t saveTime;

  bool operator==(const VerdictCacheFileHeader&) const = default;
};

// Followed by the key and the body.
struct VerdictCacheRecordHeader {
  RecordType type;
  DWORD dataBytes;
  DWORD bodyChecksum;
};

// Followed by the pattern and the image path; each size counts its terminator.
struct VerdictEntryBlock {
  DWORD textOffset;
  DWORD privateDays;
  DWORD privateQueryLimit;
  MatchKind kind;
  MatchSubKind subKind;
  std::int64_t baseTime;
  DWORD queryCount;
  DWORD patternBytes;
  DWORD imagePathBytes;
};
#pragma pack(pop)
static_assert(sizeof(VerdictCacheFileHeader) == kCacheFileHeaderBytes);
static_assert(offsetof(VerdictCacheFileHeader, saveTime) == 12);
static_assert(sizeof(VerdictCacheRecordHeader) == 12);
static_assert(sizeof(VerdictEntryBlock) == 40);
static_assert(offsetof(VerdictEntryBlock, baseTime) == 20);

VerdictCacheFileHeader MakeFileHeader(std::int64_t saveTime) {
  return {16, sizeof saveTime, CacheChecksum(AsBytes(saveTime)), saveTime};
}

// Its own inverse.
Bytes Scramble(Bytes bytes) {
  for (std::uint8_t& byte : bytes) byte ^= kCacheScrambleByte;
  return bytes;
}

std::string_view CutAtCharacter(std::string_view utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return utf8;
  const auto continuesCharacter = [](char byte) { return (byte & 0xC0) == 0x80; };
  while (maxBytes > 0 && continuesCharacter(utf8[maxBytes])) --maxBytes;
  return utf8.substr(0, maxBytes);
}

std::string EncodeKey(const std::wstring& key) {
  std::string bytes = CStringToUtf8(key);
  bytes.resize(kKeyBytes);
  return bytes;
}

void WriteRecord(ByteWriter& file, RecordType type, const std::wstring& key, ByteView body) {
  file.Write(VerdictCacheRecordHeader{type, kKeyBytes + body.size(), CacheChecksum(body)});
  file.WriteBytes(AsBytes(EncodeKey(key)));
  file.WriteBytes(body);
}

Bytes WriteBlock(const VerdictCacheEntry& entry) {
  const std::string pattern = CStringToUtf8(entry.pattern) + '\0';
  const std::string imagePath =
      std::string{CutAtCharacter(CStringToUtf8(entry.imagePath), kMaxImagePathBytes)} + '\0';
  ByteWriter body;
  body.Write(VerdictEntryBlock{sizeof(VerdictEntryBlock), entry.privateLimits.days,
                               entry.privateLimits.queries, entry.kind, entry.subKind,
                               entry.baseTime, entry.queryCount, pattern.size(), imagePath.size()});
  body.WriteBytes(AsBytes(pattern));
  body.WriteBytes(AsBytes(imagePath));
  return body.Take();
}

std::optional<VerdictCacheEntry> ReadBlock(std::wstring key, ByteView body) {
  ByteReader reader{body};
  const auto block = reader.Read<VerdictEntryBlock>();
  if (!block || block->textOffset != sizeof(VerdictEntryBlock)) return std::nullopt;
  const auto pattern = reader.ReadBytes(block->patternBytes);
  const auto imagePath = reader.ReadBytes(block->imagePathBytes);
  if (!pattern || !imagePath) return std::nullopt;

  return VerdictCacheEntry{
      .kind = block->kind,
      .subKind = block->subKind,
      .pattern = pattern->size() < kPatternBytesLimit ? Utf8ToCString(AsText(*pattern)) : L"",
      .key = std::move(key),
      .imagePath = Utf8ToCString(AsText(*imagePath)).substr(0, MAX_PATH),
      .baseTime = block->baseTime,
      .queryCount = block->queryCount,
      .privateLimits = {block->privateDays, block->privateQueryLimit},
  };
}

// False at the end of the file and at a damaged record.
bool ReadRecord(ByteReader& file, CacheFileContent& content) {
  const auto header = file.Read<VerdictCacheRecordHeader>();
  if (!header || header->dataBytes < kKeyBytes) return false;
  const auto data = file.ReadBytes(header->dataBytes);
  if (!data) return false;
  const ByteView body = data->subspan(kKeyBytes);
  if (CacheChecksum(body) != header->bodyChecksum) return false;

  std::wstring key = Utf8ToCString(AsText(data->first(kKeyBytes)));
  if (header->type == RecordType::kEntry) {
    auto entry = ReadBlock(std::move(key), body);
    if (!entry) return false;
    content.entries.push_back(std::move(*entry));
  } else if (header->type == RecordType::kDescription) {
    content.descriptions.insert_or_assign(std::move(key), Utf8ToCString(AsText(body)));
  }
  return true;
}

std::optional<unsigned> HexDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return std::nullopt;
}

}  // namespace

std::size_t EncodedEntryBytes(const VerdictCacheEntry& entry) {
  return sizeof(VerdictCacheRecordHeader) + kKeyBytes + WriteBlock(entry).size();
}

std::size_t EncodedDescriptionBytes(std::wstring_view description) {
  const std::size_t textBytes = CStringToUtf8(description).size();
  return textBytes == 0 ? 0 : sizeof(VerdictCacheRecordHeader) + kKeyBytes + textBytes;
}

Bytes EncodeCacheFile(const CacheFileContent& content) {
  ByteWriter file;
  file.Write(MakeFileHeader(content.saveTime));
  for (const VerdictCacheEntry& entry : content.entries) {
    WriteRecord(file, RecordType::kEntry, entry.key, WriteBlock(entry));
  }
  for (const auto& [key, description] : content.descriptions) {
    const std::string text = CStringToUtf8(description);
    if (!text.empty()) WriteRecord(file, RecordType::kDescription, key, AsBytes(text));
  }
  return Scramble(file.Take());
}

CacheFileContent DecodeCacheFile(ByteView file) {
  const Bytes plain = Scramble({file.begin(), file.end()});
  ByteReader reader{plain};
  const auto header = reader.Read<VerdictCacheFileHeader>();
  if (!header) return {};

  CacheFileContent content;
  if (*header == MakeFileHeader(header->saveTime)) content.saveTime = header->saveTime;
  while (ReadRecord(reader, content)) {
  }
  return content;
}

std::string EncodeSoftIdFile(const SoftIdMap& softIds) {
  std::string file;
  for (const auto& [softId, key] : softIds) {
    file += Format("%016I64x-", softId) + EncodeKey(key) + '#';
  }
  return file;
}

SoftIdMap DecodeSoftIdFile(std::string_view file) {
  SoftIdMap softIds;
  for (; file.size() >= kSoftIdRecordBytes; file.remove_prefix(kSoftIdRecordBytes)) {
    const auto softId = ParseHexUInt64(file.substr(0, kSoftIdDigits));
    if (!softId || file[kSoftIdDigits] != '-' || file[kSoftIdRecordBytes - 1] != '#') break;
    softIds.insert_or_assign(static_cast<std::int64_t>(*softId),
                             Utf8ToCString(file.substr(kSoftIdDigits + 1, kKeyBytes)));
  }
  return softIds;
}

DWORD CacheChecksum(ByteView data) {
  ByteReader reader{data};
  DWORD sum = 0;
  while (const auto word = reader.Read<DWORD>()) sum = (sum << 5) + *word;
  return sum;
}

std::optional<std::uint64_t> ParseHexUInt64(std::string_view text) {
  std::optional<std::uint64_t> number;
  for (const char character : text) {
    const auto digit = HexDigitValue(character);
    if (!digit) break;
    number = number.value_or(0) << 4 | *digit;
  }
  return number;
}

}  // namespace kelozipto
