#include "cloud/verdict_files.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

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

// What an entry's body holds before its texts, checked against the whole body's size. Nothing for
// a body that the format refuses, which ends the records.
std::optional<VerdictEntryBlock> ReadBlockHead(ByteView body, std::size_t bodyBytes) {
  const auto block = ByteReader{body}.Read<VerdictEntryBlock>();
  if (!block || block->textOffset != sizeof(VerdictEntryBlock)) return std::nullopt;
  const std::uint64_t textsEnd =
      std::uint64_t{sizeof(VerdictEntryBlock)} + block->patternBytes + block->imagePathBytes;
  if (textsEnd > bodyBytes) return std::nullopt;
  return block;
}

// `body` is the start of a body of `bodyBytes`, at least as much of it as the texts that are read.
std::optional<VerdictCacheEntry> ReadBlock(std::wstring key, ByteView body, std::size_t bodyBytes) {
  const auto block = ReadBlockHead(body, bodyBytes);
  if (!block) return std::nullopt;
  ByteReader reader{body.subspan(sizeof(VerdictEntryBlock))};
  const ByteView pattern = reader.ReadBytes(block->patternBytes).value_or(ByteView{});
  const ByteView imagePath = reader.ReadBytes(block->imagePathBytes).value_or(reader.Rest());

  return VerdictCacheEntry{
      .kind = block->kind,
      .subKind = block->subKind,
      .pattern = pattern.size() < kPatternBytesLimit ? Utf8ToCString(AsText(pattern)) : L"",
      .key = std::move(key),
      .imagePath = Utf8ToCString(AsText(imagePath)).substr(0, MAX_PATH),
      .baseTime = block->baseTime,
      .queryCount = block->queryCount,
      .privateLimits = {block->privateDays, block->privateQueryLimit},
  };
}

// Enough of an entry's body for every text that is read of it: a longer pattern is not read, and
// no character takes more than four bytes.
constexpr std::size_t kEntryBodyBytesRead =
    sizeof(VerdictEntryBlock) + kPatternBytesLimit - 1 + 4 * kMaxImagePathBytes;

// The checksum of bytes that arrive piece by piece.
class Checksum {
 public:
  void Add(ByteView bytes) {
    for (; filled_ != 0 && !bytes.empty(); bytes = bytes.subspan(1)) AddByte(bytes.front());
    for (; bytes.size() >= sizeof(DWORD); bytes = bytes.subspan(sizeof(DWORD))) {
      DWORD word;
      std::memcpy(&word, bytes.data(), sizeof word);
      sum_ = (sum_ << 5) + word;
    }
    for (const std::uint8_t byte : bytes) AddByte(byte);
  }
  // Trailing bytes beyond the last whole word do not count.
  DWORD Sum() const { return sum_; }

 private:
  void AddByte(std::uint8_t byte) {
    word_ |= DWORD{byte} << (8 * filled_);
    if (++filled_ < sizeof word_) return;
    sum_ = (sum_ << 5) + word_;
    word_ = 0;
    filled_ = 0;
  }

  DWORD sum_ = 0;
  DWORD word_ = 0;
  std::size_t filled_ = 0;
};

// Where the records go, and how much of each body is kept for them: of the rest only the checksum
// is taken.
class RecordSink {
 public:
  // The key is as the file holds it, since most records are passed over.
  virtual std::size_t BodyBytesToKeep(RecordType type, std::string_view key) = 0;
  // False when the record is damaged after all, which ends the records.
  virtual bool Take(RecordType type, std::string_view key, ByteView kept,
                    std::size_t bodyBytes) = 0;

 protected:
  ~RecordSink() = default;
};

// Everything, as a whole file is decoded.
class WholeContent final : public RecordSink {
 public:
  std::size_t BodyBytesToKeep(RecordType type, std::string_view) override {
    return type == RecordType::kEntry || type == RecordType::kDescription ? SIZE_MAX : 0;
  }
  bool Take(RecordType type, std::string_view key, ByteView kept, std::size_t bodyBytes) override {
    if (type == RecordType::kDescription) {
      content.descriptions.insert_or_assign(Utf8ToCString(key), Utf8ToCString(AsText(kept)));
    }
    if (type != RecordType::kEntry) return true;
    auto entry = ReadBlock(Utf8ToCString(key), kept, bodyBytes);
    if (!entry) return false;
    content.entries.push_back(std::move(*entry));
    return true;
  }

  CacheFileContent content;
};

// The records of a file as its bytes arrive, up to the first damaged one.
class CacheFileParser {
 public:
  explicit CacheFileParser(RecordSink& sink) : sink_(sink) {}

  bool Feed(ByteView scrambled) {
    if (stage_ == Stage::kEnded) return false;
    // Kept from piece to piece, so that a file read in pieces costs no allocation for each.
    plain_.assign(scrambled.begin(), scrambled.end());
    plain_ = Scramble(std::move(plain_));
    for (ByteView rest{plain_}; !rest.empty() && stage_ != Stage::kEnded;) {
      rest = stage_ == Stage::kBody ? TakeBody(rest) : TakeHead(rest);
    }
    return stage_ != Stage::kEnded;
  }

  std::int64_t SaveTime() const { return saveTime_; }

 private:
  enum class Stage { kFileHeader, kRecordHeader, kBody, kEnded };
  static constexpr std::size_t kRecordHeadBytes = sizeof(VerdictCacheRecordHeader) + kKeyBytes;

  // The file's header, or a record's header and key.
  ByteView TakeHead(ByteView bytes) {
    const std::size_t headBytes =
        stage_ == Stage::kFileHeader ? sizeof(VerdictCacheFileHeader) : kRecordHeadBytes;
    const std::size_t taken = std::min(headBytes - head_.size(), bytes.size());
    head_.insert(head_.end(), bytes.begin(), bytes.begin() + taken);
    if (head_.size() == headBytes) {
      if (stage_ == Stage::kFileHeader) {
        const auto header = ByteReader{head_}.Read<VerdictCacheFileHeader>();
        // A damaged header only means that the save time is unknown.
        if (*header == MakeFileHeader(header->saveTime)) saveTime_ = header->saveTime;
        stage_ = Stage::kRecordHeader;
      } else {
        StartBody();
      }
      head_.clear();
    }
    return bytes.subspan(taken);
  }

  void StartBody() {
    record_ = *ByteReader{head_}.Read<VerdictCacheRecordHeader>();
    if (record_.dataBytes < kKeyBytes) {
      stage_ = Stage::kEnded;
      return;
    }
    key_ = AsText(ByteView{head_}.subspan(sizeof record_));
    bodyLeft_ = bodyBytes_ = record_.dataBytes - kKeyBytes;
    keepLeft_ = std::min(sink_.BodyBytesToKeep(record_.type, key_), bodyBytes_);
    body_.clear();
    checksum_ = {};
    stage_ = Stage::kBody;
    if (bodyLeft_ == 0) EndRecord();
  }

  ByteView TakeBody(ByteView bytes) {
    const ByteView taken = bytes.first(std::min(bodyLeft_, bytes.size()));
    checksum_.Add(taken);
    const ByteView kept = taken.first(std::min(keepLeft_, taken.size()));
    body_.insert(body_.end(), kept.begin(), kept.end());
    keepLeft_ -= kept.size();
    bodyLeft_ -= taken.size();
    if (bodyLeft_ == 0) EndRecord();
    return bytes.subspan(taken.size());
  }

  void EndRecord() {
    const bool isWhole = checksum_.Sum() == record_.bodyChecksum &&
                         sink_.Take(record_.type, key_, body_, bodyBytes_);
    stage_ = isWhole ? Stage::kRecordHeader : Stage::kEnded;
  }

  RecordSink& sink_;
  Bytes plain_;
  Stage stage_ = Stage::kFileHeader;
  std::int64_t saveTime_ = 0;
  Bytes head_;
  VerdictCacheRecordHeader record_{};
  std::string key_;
  std::size_t bodyBytes_ = 0;
  std::size_t bodyLeft_ = 0;
  std::size_t keepLeft_ = 0;
  Bytes body_;
  Checksum checksum_;
};

}  // namespace

class BoundedCacheFileReader::Parser : public CacheFileParser {
  using CacheFileParser::CacheFileParser;
};

// The newest entries within the bounds, and the texts of their keys. Each entry that comes in is
// ranked by its age, then by its place in the file; the lowest of all, or of its map, goes when
// one is too many. So the lowest kept only rises, and what goes would not be kept at the end.
class BoundedCacheFileReader::Selection final : public RecordSink {
 public:
  explicit Selection(CacheFileBounds bounds) : bounds_(bounds) {}

  std::size_t BodyBytesToKeep(RecordType type, std::string_view key) override {
    if (type == RecordType::kEntry) return kEntryBodyBytesRead;
    return type == RecordType::kDescription && keyCounts_.contains(key) ? SIZE_MAX : 0;
  }

  bool Take(RecordType type, std::string_view key, ByteView kept, std::size_t bodyBytes) override {
    // Texts of keys that are not kept, and records of other types, come without their bodies.
    if (type == RecordType::kDescription && keyCounts_.contains(key)) {
      descriptions_.insert_or_assign(std::string{key}, Utf8ToCString(AsText(kept)));
    }
    if (type != RecordType::kEntry) return true;
    const auto block = ReadBlockHead(kept, bodyBytes);
    if (!block) return false;
    const Rank rank{AgeRank(block->baseTime, bounds_.now), ++entriesSeen_};
    // Most entries of a large file are told apart by these figures, before their texts are read.
    const auto map = MatchMapOf({.kind = block->kind, .subKind = block->subKind, .pattern = L"-"});
    if (!map || IsBelowBounds(rank, *map)) return true;

    auto entry = ReadBlock(Utf8ToCString(key), kept, bodyBytes);
    entry->pattern = NormaliseForMatching(entry->pattern);
    if (entry->pattern.empty()) return true;
    Keep(rank, *map, std::string{key}, std::move(*entry));
    return true;
  }

  CacheFileContent Take(std::int64_t saveTime) {
    CacheFileContent content{saveTime};
    // The ranks of one age are in the order of the file, and the ages are not.
    std::vector<Candidate*> inFileOrder;
    for (auto& [rank, candidate] : kept_) inFileOrder.push_back(&candidate);
    std::ranges::sort(inFileOrder, std::less<>{},
                      [](const Candidate* candidate) { return candidate->rank.second; });
    for (Candidate* candidate : inFileOrder) content.entries.push_back(std::move(candidate->entry));
    for (auto& [key, description] : descriptions_) {
      content.descriptions.insert_or_assign(Utf8ToCString(key), std::move(description));
    }
    return content;
  }

 private:
  using Rank = std::pair<std::int64_t, std::size_t>;  // The age rank, then the place in the file.
  struct Candidate {
    Rank rank;
    MatchMapIndex map;
    std::string fileKey;
    VerdictCacheEntry entry;
  };

  bool IsBelowBounds(const Rank& rank, MatchMapIndex map) const {
    const std::set<Rank>& ofMap = ranksByMap_[map];
    return (kept_.size() >= bounds_.entries && rank < kept_.begin()->first) ||
           (ofMap.size() >= bounds_.entriesPerMap && rank < *ofMap.begin());
  }

  void Keep(const Rank& rank, MatchMapIndex map, std::string fileKey, VerdictCacheEntry entry) {
    auto& patterns = patternsByMap_[map];
    if (const auto same = patterns.find(entry.pattern); same != patterns.end()) {
      if (same->second > rank) return;
      Drop(same->second);
    }
    patterns.emplace(entry.pattern, rank);
    ranksByMap_[map].insert(rank);
    ++keyCounts_[fileKey];
    kept_.emplace(rank, Candidate{rank, map, std::move(fileKey), std::move(entry)});

    if (ranksByMap_[map].size() > bounds_.entriesPerMap) Drop(*ranksByMap_[map].begin());
    if (kept_.size() > bounds_.entries) Drop(kept_.begin()->first);
  }

  void Drop(Rank rank) {
    const auto candidate = kept_.find(rank);
    const VerdictCacheEntry& entry = candidate->second.entry;
    const MatchMapIndex map = candidate->second.map;
    patternsByMap_[map].erase(entry.pattern);
    ranksByMap_[map].erase(rank);
    if (const auto count = keyCounts_.find(candidate->second.fileKey); --count->second == 0) {
      descriptions_.erase(count->first);
      keyCounts_.erase(count);
    }
    kept_.erase(candidate);
  }

  CacheFileBounds bounds_;
  std::size_t entriesSeen_ = 0;
  std::map<Rank, Candidate> kept_;
  std::array<std::set<Rank>, kMatchMapCount> ranksByMap_;
  std::array<std::map<std::wstring, Rank, std::less<>>, kMatchMapCount> patternsByMap_;
  // By the keys as the file holds them.
  std::map<std::string, std::size_t, std::less<>> keyCounts_;      // Of the entries kept.
  std::map<std::string, std::wstring, std::less<>> descriptions_;  // Of the keys kept.
};

namespace {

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
  WholeContent whole;
  CacheFileParser parser{whole};
  parser.Feed(file);
  whole.content.saveTime = parser.SaveTime();
  return std::move(whole.content);
}

BoundedCacheFileReader::BoundedCacheFileReader(CacheFileBounds bounds)
    : selection_(std::make_unique<Selection>(bounds)),
      parser_(std::make_unique<Parser>(*selection_)) {}

BoundedCacheFileReader::~BoundedCacheFileReader() = default;

bool BoundedCacheFileReader::Feed(ByteView bytes) { return parser_->Feed(bytes); }

CacheFileContent BoundedCacheFileReader::Take() { return selection_->Take(parser_->SaveTime()); }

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
  Checksum checksum;
  checksum.Add(data);
  return checksum.Sum();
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
