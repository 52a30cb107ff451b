// The verdict cache's answers, by key and by the patterns that lead to them. It has no lock of its
// own: the cache keeps it inside the cache lock.
//
// Every pattern leads to an answer, and an answer leaves together with all its patterns.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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
  };
  using AnswerMap = std::map<std::wstring, Answer, std::less<>>;

  // Patterns of one kind that answers of the cloud may fill; loading a file knows no limit.
  static constexpr std::size_t kMaxPatterns = 5000;

  // Files the answer under its pattern, in place of the answers of that pattern and of that key.
  // One that has no pattern, or no room for it, is kept for its key alone if `keepUnmatched` or if
  // that key is known. Answers whether it was kept.
  bool Store(VerdictCacheEntry entry, std::wstring description, bool keepUnmatched);

  // Replaces the content by that of a file. Of two entries with one pattern the later counts.
  void Load(std::vector<VerdictCacheEntry> entries,
            std::map<std::wstring, std::wstring> descriptions);

  // The key of the best match: the service, the command line, the image path, a part of the image
  // path, a part of the command line.
  std::optional<std::wstring> Match(const MatchSubject& subject) const;
  bool MatchesCommandLines() const;

  Answer* Find(std::wstring_view key);
  const AnswerMap& Answers() const { return answers_; }

  void Remove(const std::wstring& key);
  // Answers whether anything was removed.
  bool RemoveIf(const std::function<bool(const VerdictCacheEntry&)>& unwanted);

  // Every key removed and not stored again since the removals were last forgotten, also those
  // displaced by a newer answer. Kept over Load.
  const RemovedKeys& Removed() const { return removed_; }
  // Once a file no longer holds them. A key removed again meanwhile is kept.
  void ForgetRemoved(const RemovedKeys& saved);

  // A table that never saves would otherwise remember its removals for ever. The oldest go first;
  // a file entry whose removal was forgotten may come back with a save.
  static constexpr std::size_t kMaxRemovedKeys = 10'000;

 private:
  using MatchMap = std::map<std::wstring, std::wstring, std::less<>>;  // Pattern to key.
  enum MapIndex {
    kCommandLines,
    kImagePaths,
    kCommandLineParts,
    kImagePathParts,
    kServices,
    kMaps
  };

  // Null for an entry that nothing can match.
  MatchMap* MapFor(const VerdictCacheEntry& entry);
  void NoteRemoved(const std::wstring& key);

  AnswerMap answers_;
  std::array<MatchMap, kMaps> matches_;
  RemovedKeys removed_;
};

}  // namespace kelozipto
