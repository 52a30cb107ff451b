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

bool IsKeptFromFile(const VerdictCacheEntry& entry, bool isShipped,
                    const std::map<std::wstring_view, std::int64_t>& ourTimes,
                    const RemovedKeys& removed) {
  if (const auto removal = removed.find(entry.key); removal != removed.end()) {
    if (isShipped || removal->second >= entry.baseTime) return false;
  }
  const auto ours = ourTimes.find(entry.key);
  return ours == ourTimes.end() || (!isShipped && entry.baseTime > ours->second);
}

}  // namespace

CacheFileContent MergeCacheFiles(CacheFileContent ours, CacheFileContent onDisk,
                                 const RemovedKeys& removed, std::int64_t now) {
  const bool isShipped = onDisk.saveTime == kBaseFileTime;
  std::map<std::wstring_view, std::int64_t> ourTimes;
  for (const VerdictCacheEntry& entry : ours.entries) ourTimes.emplace(entry.key, entry.baseTime);

  std::vector<Candidate> candidates;
  std::set<std::wstring_view> newerOnDisk;
  for (VerdictCacheEntry& entry : onDisk.entries) {
    if (!IsKeptFromFile(entry, isShipped, ourTimes, removed)) continue;
    entry.pattern = NormaliseForMatching(entry.pattern);
    if (isShipped) {
      entry.baseTime = now;
      entry.queryCount = 0;
    }
    if (ourTimes.contains(entry.key)) newerOnDisk.insert(entry.key);
    candidates.push_back(
        {&entry, &onDisk.descriptions, isShipped ? kShippedRank : entry.baseTime, false});
  }
  for (const VerdictCacheEntry& entry : ours.entries) {
    if (!newerOnDisk.contains(entry.key)) {
      candidates.push_back({&entry, &ours.descriptions, entry.baseTime, true});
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
