#include "cloud/verdict_table.h"

#include <algorithm>
#include <utility>

#include "base/clock.h"

namespace kelozipto {
namespace {

template <class MatchMap>
std::optional<std::wstring> FindExact(const MatchMap& map, const std::wstring& text) {
  const auto match = map.find(text);
  if (match == map.end()) return std::nullopt;
  return match->second;
}

template <class MatchMap>
std::optional<std::wstring> FindContained(const MatchMap& map, const std::wstring& text) {
  for (const auto& [pattern, key] : map) {
    if (text.find(pattern) != std::wstring::npos) return key;
  }
  return std::nullopt;
}

}  // namespace

bool VerdictTable::Store(VerdictCacheEntry entry, std::wstring description, bool keepUnmatched) {
  entry.pattern = NormaliseForMatching(entry.pattern);
  const std::wstring key = entry.key;
  MatchMap* const map = MapFor(entry);
  const auto displaced = map ? FindExact(*map, entry.pattern) : std::nullopt;

  // A pattern of the key's earlier answer must not lead other programs to the new rule.
  const Answer* const earlier = Find(key);
  const bool wasKnown = earlier != nullptr;
  RulePtr rule = earlier && earlier->description == description ? earlier->rule : nullptr;
  Remove(key);
  if (displaced) Remove(*displaced);

  const bool isWanted = wasKnown || (keepUnmatched && answers_.size() < kMaxAnswersWithUnmatched);
  if (!map && !isWanted) return false;
  // The newest answer always has a place.
  if (map && map->size() >= kMaxPatterns) EraseOldestOf(*map);

  const Answer& answer =
      answers_[key] = {std::move(entry), std::move(description), std::move(rule), ++stores_};
  if (map) map->emplace(answer.entry.pattern, key);
  if (const auto removal = removed_.find(key); removal != removed_.end()) EraseRemoval(removal);
  return true;
}

void VerdictTable::Load(std::vector<VerdictCacheEntry> entries,
                        std::map<std::wstring, std::wstring> descriptions) {
  // What a file read late brings joins the answers that are still to be saved; those that it
  // leaves as they were stay so.
  std::map<std::wstring, std::pair<std::int64_t, std::uint64_t>> unsaved;
  for (const auto& [key, answer] : answers_) {
    if (answer.store > savedStores_) {
      unsaved.emplace(key, std::pair{answer.entry.baseTime, answer.store});
    }
  }
  answers_.clear();
  for (MatchMap& map : matches_) map.clear();
  const std::int64_t now = UnixTime();
  std::ranges::reverse(entries);
  std::ranges::stable_sort(entries, std::greater<>{}, [&](const VerdictCacheEntry& entry) {
    return AgeRank(entry.baseTime, now);
  });
  for (VerdictCacheEntry& entry : entries) {
    entry.pattern = NormaliseForMatching(entry.pattern);
    MatchMap* const map = MapFor(entry);
    if (!map || map->size() >= kMaxPatterns || map->contains(entry.pattern)) continue;
    // A shipped file may lead several patterns to one key.
    const auto [answer, isNew] = answers_.try_emplace(entry.key);
    map->emplace(entry.pattern, entry.key);
    if (!isNew) continue;
    answer->second.description = std::move(descriptions[entry.key]);
    if (const auto mark = unsaved.find(entry.key);
        mark != unsaved.end() && mark->second.first == entry.baseTime) {
      answer->second.store = mark->second.second;
    }
    answer->second.entry = std::move(entry);
  }
}

std::set<std::wstring, std::less<>> VerdictTable::UnsavedKeys() const {
  std::set<std::wstring, std::less<>> keys;
  for (const auto& [key, answer] : answers_) {
    if (answer.store > savedStores_) keys.insert(key);
  }
  return keys;
}

std::optional<std::wstring> VerdictTable::Match(const MatchSubject& subject) const {
  if (auto key = FindExact(matches_[kServiceMap], subject.servicePattern)) return key;
  if (auto key = FindExact(matches_[kCommandLineMap], subject.commandLine)) return key;
  if (auto key = FindExact(matches_[kImagePathMap], subject.imagePath)) return key;
  if (auto key = FindContained(matches_[kImagePathPartMap], subject.imagePath)) return key;
  return FindContained(matches_[kCommandLinePartMap], subject.commandLine);
}

bool VerdictTable::MatchesCommandLines() const {
  return !matches_[kCommandLineMap].empty() || !matches_[kCommandLinePartMap].empty();
}

VerdictTable::Answer* VerdictTable::Find(std::wstring_view key) {
  const auto answer = answers_.find(key);
  return answer == answers_.end() ? nullptr : &answer->second;
}

void VerdictTable::Remove(const std::wstring& key) {
  if (!answers_.contains(key)) return;
  Erase(key);
  NoteRemoved(key, UnixTime());
}

void VerdictTable::Erase(const std::wstring& key) {
  answers_.erase(key);
  for (MatchMap& map : matches_) {
    std::erase_if(map, [&](const auto& match) { return match.second == key; });
  }
}

void VerdictTable::EraseOldestOf(const MatchMap& map) {
  const std::int64_t now = UnixTime();
  const auto rank = [&](const auto& match) {
    return AgeRank(answers_.at(match.second).entry.baseTime, now);
  };
  const auto oldest = std::ranges::min_element(map, std::less<>{}, rank);
  // Copied, since the erasing ends the text's node. What the file holds of it may stay there.
  if (oldest != map.end()) Erase(std::wstring{oldest->second});
}

bool VerdictTable::RemoveIf(const std::function<bool(const VerdictCacheEntry&)>& unwanted,
                            std::optional<std::int64_t> removedAt) {
  const std::int64_t time = removedAt.value_or(UnixTime());
  const std::size_t removed = std::erase_if(answers_, [&](const auto& answer) {
    if (!unwanted(answer.second.entry)) return false;
    NoteRemoved(answer.first, time);
    return true;
  });
  for (MatchMap& map : matches_) {
    std::erase_if(map, [&](const auto& match) { return !answers_.contains(match.second); });
  }
  return removed > 0;
}

void VerdictTable::ForgetRemoved(const RemovedKeys& saved) {
  for (const auto& [key, time] : saved) {
    const auto removal = removed_.find(key);
    if (removal != removed_.end() && removal->second == time) EraseRemoval(removal);
  }
}

void VerdictTable::NoteRemoved(const std::wstring& key, std::int64_t removedAt) {
  const auto [removal, isNew] = removed_.try_emplace(key, removedAt);
  if (!isNew) {
    removalOrder_.erase({removal->second, removal->first});
    // A removal dated back by a later one would let the file's answers in between return.
    removal->second = std::max(removal->second, removedAt);
  }
  removalOrder_.emplace(removal->second, removal->first);
  if (removed_.size() <= kMaxRemovedKeys) return;
  EraseRemoval(removed_.find(removalOrder_.begin()->second));
}

void VerdictTable::EraseRemoval(RemovedKeys::iterator removal) {
  removalOrder_.erase({removal->second, removal->first});
  removed_.erase(removal);
}

VerdictTable::MatchMap* VerdictTable::MapFor(const VerdictCacheEntry& entry) {
  const auto index = MatchMapOf(entry);
  return index ? &matches_[*index] : nullptr;
}

}  // namespace kelozipto
