// Remembers which programs were installed along with another one, and when. Load and Update belong
// to the window thread; the questions are for any. The lock is not held while the protection
// module's log is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/lock.h"
#include "suite/hips_log_contract.h"

namespace kelozipto {

class CLoadWatch;

struct BundleRecord {
  std::int64_t time = 0;  // Of the installation, in seconds since 1970.
  std::wstring sbs;       // Two fields of the log's entry, which are only kept.
  std::wstring sbsn;

  bool operator==(const BundleRecord&) const = default;
};

using BundleRecords = std::map<std::int64_t, BundleRecord>;  // By software id.

class CBundleLog {
  static constexpr std::size_t kMaxInt64Chars = 20;
  static constexpr std::size_t kSeparatorChars = 4;  // Three bars and the semicolon.
  static constexpr std::size_t kMaxLogTextChars = std::extent_v<decltype(HipsLogEntry::text)> - 1;

 public:
  // Any process of the session can report an installation. A machine sees tens in its life.
  static constexpr std::size_t kMaxRecords = 2048;
  // What a save writes at most, with its terminator: each record with both numbers at their
  // longest and both texts from the longest entry of the log. A longer value is none of ours.
  static constexpr std::size_t kMaxSavedBytes =
      (kMaxRecords * (2 * kMaxInt64Chars + kSeparatorChars + kMaxLogTextChars) + 1) *
      sizeof(wchar_t);

  explicit CBundleLog(const CLoadWatch& settings) : settings_(settings) {}

  // Adds the records of earlier runs and those of the protection module's log, and saves them all.
  // True once the log has been read, which it is only once.
  bool Load();

  // Notes that the program came with a bundle just now. False for an id that names no program.
  bool Update(std::int64_t softId);

  bool HasBundle(std::int64_t softId) const;

  // Whether it came with a bundle a short while ago, and the user has not turned to it since.
  // `path` may be empty.
  bool IsRecentBundle(const std::wstring& path, std::int64_t softId) const;

 private:
  void Add(std::int64_t softId, BundleRecord record);

  const CLoadWatch& settings_;
  bool loaded_ = false;
  Guarded<BundleRecords> records_;
};

// The software id and the record that a log entry tells of; nothing for any other entry.
std::optional<BundleRecords::value_type> ParseBundleEntry(std::int64_t time,
                                                          std::wstring_view text);

// Drops the records of the earliest installations until no more than `limit` are left. Of those
// installed at one time the lowest ids go first, as when a full log forgets one at a time.
void KeepLatestBundleRecords(BundleRecords& records, std::size_t limit);

// The form in which the registry keeps the records between runs.
std::wstring FormatBundleRecords(const BundleRecords& records);
BundleRecords ParseBundleRecords(std::wstring_view text);

}  // namespace kelozipto
