#include "cloud/verdict_merge.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kelozipto {
namespace {

// Shipped answers are older than any that was stored.
constexpr std::int64_t kShippedRank = std::numeric_limits<std::int64_t>::min();

struct Candidate {
  const VerdictCacheEntry* entry;
  std::map<std::wstring, std::wstring>* descriptions;  // Of the side that it comes from.
  std::int64_t rank;
  bool isOurs;
};

using PatternId = std::tuple<MatchKind, MatchSubKind, std::wstring_view>;

// The times are age ranks: one stored after now is older than any other.
bool IsKeptFromFile(std::int64_t age, std::wstring_view key, bool isShipped,
                    const std::map<std::wstring_view, std::int64_t>& ourAges,
                    const RemovedKeys& removed) {
  if (const auto removal = removed.find(key); removal != removed.end()) {
    if (isShipped || removal->second >= age) return false;
  }
  const auto ours = ourAges.find(key);
  return ours == ourAges.end() || (!isShipped && age > ours->second);
}

}  // namespace

CacheFileContent MergeCacheFiles(CacheFileContent ours, CacheFileContent onDisk,
                                 const RemovedKeys& removed, std::int64_t now) {
  const bool isShipped = onDisk.saveTime == kBaseFileTime;
  const auto ageOf = [&](const VerdictCacheEntry& entry) { return AgeRank(entry.baseTime, now); };
  std::map<std::wstring_view, std::int64_t> ourAges;
  for (const VerdictCacheEntry& entry : ours.entries) ourAges.emplace(entry.key, ageOf(entry));

  std::vector<Candidate> candidates;
  std::set<std::wstring_view> newerOnDisk;
  for (VerdictCacheEntry& entry : onDisk.entries) {
    if (!IsKeptFromFile(ageOf(entry), entry.key, isShipped, ourAges, removed)) continue;
    entry.pattern = NormaliseForMatching(entry.pattern);
    if (isShipped) {
      entry.baseTime = now;
      entry.queryCount = 0;
    }
    if (ourAges.contains(entry.key)) newerOnDisk.insert(entry.key);
    candidates.push_back(
        {&entry, &onDisk.descriptions, isShipped ? kShippedRank : ageOf(entry), false});
  }
  for (const VerdictCacheEntry& entry : ours.entries) {
    if (!newerOnDisk.contains(entry.key)) {
      candidates.push_back({&entry, &ours.descriptions, ageOf(entry), true});
    }
  }

  // The newest first, and ours first among those as new, so that each pattern goes to the one
  // that wins it.
  std::ranges::stable_sort(candidates, [](const Candidate& one, const Candidate& other) {
    return std::tie(one.rank, one.isOurs) > std::tie(other.rank, other.isOurs);
  });
  std::set<PatternId> patterns;
  std::erase_if(candidates, [&](const Candidate& candidate) {
    const VerdictCacheEntry& entry = *candidate.entry;
    return !patterns.emplace(entry.kind, entry.subKind, entry.pattern).second;
  });
  std::ranges::stable_sort(
      candidates, std::less<>{},
      [](const Candidate& candidate) -> const std::wstring& { return candidate.entry->key; });

  CacheFileContent merged{ours.saveTime};
  for (const Candidate& candidate : candidates) {
    const std::wstring& key = candidate.entry->key;
    merged.entries.push_back(*candidate.entry);
    if (auto description = candidate.descriptions->extract(key)) {
      merged.descriptions.insert(std::move(description));
    }
  }
  return merged;
}

SoftIdMap MergeSoftIds(SoftIdMap ours, const SoftIdMap& onDisk, std::size_t maxIds) {
  while (ours.size() > maxIds) ours.erase(std::prev(ours.end()));
  for (const auto& [softId, key] : onDisk) {
    if (ours.size() >= maxIds) break;
    ours.try_emplace(softId, key);
  }
  return ours;
}

}  // namespace kelozipto
