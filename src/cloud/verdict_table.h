// The verdict cache's answers, by key and by the patterns that lead to them. It has no lock of its
// own: the cache keeps it inside the cache lock.
//
// Every pattern leads to an answer, and an answer leaves together with all its patterns.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/verdict_entry.h"
#include "model/rule_record.h"

namespace kelozipto {

// What a lookup knows of a program, each text normalised for matching or empty.
struct MatchSubject {
  std::wstring imagePath;
  std::wstring commandLine;
  std::wstring servicePattern;
};

class VerdictTable {
 public:
  struct Answer {
    VerdictCacheEntry entry;
    std::wstring description;  // The answer's whole text.
    RulePtr rule;              // Null until the description is first parsed.
    std::uint64_t store = 0;   // The number of the Store that filed it; 0 for one from a file.
  };
  using AnswerMap = std::map<std::wstring, Answer, std::less<>>;

  VerdictTable() = default;
  // A copy's order of removals would point into the other's keys.
  VerdictTable(const VerdictTable&) = delete;
  VerdictTable& operator=(const VerdictTable&) = delete;
  VerdictTable(VerdictTable&&) noexcept = default;
  VerdictTable& operator=(VerdictTable&&) noexcept = default;

  // Patterns of one kind. A full map gives up its oldest answer, at a load as for a new answer.
  static constexpr std::size_t kMaxPatterns = 5000;
  // An answer that no lookup can reach is not worth keeping in a table that has grown this large.
  static constexpr std::size_t kMaxAnswersWithUnmatched = 2 * kMaxPatterns;
  // Command lines, image paths, parts of either, and services.
  static constexpr std::size_t kMatchMaps = kMatchMapCount;

  // Files the answer under its pattern, in place of the answers of that pattern and of that key.
  // Where its map is full, the oldest answer there gives way. One that no map takes is kept for
  // its key alone if `keepUnmatched` or if that key is known. Answers whether it was kept.
  bool Store(VerdictCacheEntry entry, std::wstring description, bool keepUnmatched);

  // Replaces the content by that of a file, each map bounded by its newest entries. Of two entries
  // with one pattern the newer counts, the later of two as new.
  void Load(std::vector<VerdictCacheEntry> entries,
            std::map<std::wstring, std::wstring> descriptions);

  // The key of the best match: the service, the command line, the image path, a part of the image
  // path, a part of the command line.
  std::optional<std::wstring> Match(const MatchSubject& subject) const;
  bool MatchesCommandLines() const;

  Answer* Find(std::wstring_view key);
  const AnswerMap& Answers() const { return answers_; }

  void Remove(const std::wstring& key);
  // Answers whether anything was removed. The removals count from `removedAt` (Unix seconds) when
  // given, else from now: a file's entry newer than its removal stays.
  bool RemoveIf(const std::function<bool(const VerdictCacheEntry&)>& unwanted,
                std::optional<std::int64_t> removedAt = std::nullopt);

  // The keys of the answers stored since the last save, whatever their times say: a clock may have
  // been set back, and an answer may be stamped a moment before a save and filed after it.
  std::set<std::wstring, std::less<>> UnsavedKeys() const;
  std::uint64_t LastStore() const { return stores_; }
  // Once a save holds the answers stored up to `lastStore`.
  void NoteSaved(std::uint64_t lastStore) { savedStores_ = std::max(savedStores_, lastStore); }

  // Every key removed and not stored again since the removals were last forgotten, also those
  // displaced by a newer answer. Kept over Load.
  const RemovedKeys& Removed() const { return removed_; }
  // Once a file no longer holds them. A key removed again meanwhile is kept.
  void ForgetRemoved(const RemovedKeys& saved);

  // Twice all that the table can hold, so that the save after a purge of everything, even of a
  // table read again meanwhile, still knows each removal. Only a table that goes without a save
  // while it removes this many loses the oldest removals, whose file entries may then come back.
  static constexpr std::size_t kMaxRemovedKeys =
      2 * (kMatchMaps * kMaxPatterns + kMaxAnswersWithUnmatched);

 private:
  using MatchMap = std::map<std::wstring, std::wstring, std::less<>>;  // Pattern to key.

  // Null for an entry that nothing can match.
  MatchMap* MapFor(const VerdictCacheEntry& entry);
  // Lets the answer and its patterns go without noting a removal: what the file holds of them stays
  // there, for the next load to bound again.
  void Erase(const std::wstring& key);
  void EraseOldestOf(const MatchMap& map);
  void NoteRemoved(const std::wstring& key, std::int64_t removedAt);
  void EraseRemoval(RemovedKeys::iterator removal);

  AnswerMap answers_;
  std::uint64_t stores_ = 0;
  std::uint64_t savedStores_ = 0;
  std::array<MatchMap, kMatchMaps> matches_;
  RemovedKeys removed_;
  // The same removals, the oldest first, so that the one to let go is found at once. The texts
  // are the keys of `removed_`, whose nodes stay where they are.
  std::set<std::pair<std::int64_t, std::wstring_view>> removalOrder_;
};

}  // namespace kelozipto
