// One entry of the verdict cache: which programs an answer of the cloud covers, and for how long.
// A plain value.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelozipto {

// The values of both are stored in the cache file.
enum class MatchKind : DWORD { kCommandLine = 1, kImagePath = 2, kService = 3 };
enum class MatchSubKind : DWORD { kExact = 1, kContained = 2 };

// When an answer grows stale. 0 switches a limit off.
struct CacheLimits {
  DWORD days = 0;
  DWORD queries = 0;

  bool operator==(const CacheLimits&) const = default;
};

struct VerdictCacheEntry {
  MatchKind kind = MatchKind::kImagePath;
  MatchSubKind subKind = MatchSubKind::kExact;
  std::wstring pattern;
  std::wstring key;
  std::wstring imagePath;     // Of the answered item, in lower case.
  std::int64_t baseTime = 0;  // Unix seconds at which the answer was stored.
  DWORD queryCount = 0;       // Lookups answered since then.
  CacheLimits privateLimits;  // Where it has one, these replace the global limits.

  // Sets the kind, sub-kind and pattern from an answer's match expression. The image path must be
  // set; the other two texts are the answered item's, in lower case.
  void ApplyHitcache(std::wstring_view expression, std::wstring_view commandLine,
                     std::wstring_view serviceName);

  // Why the entry is stale at `now` (Unix seconds); nothing while it is fresh. One stored after
  // `now` is stale whatever its limits: how old it is cannot be known.
  std::optional<std::wstring> NeedsRefresh(std::int64_t now, CacheLimits globalLimits) const;

  bool operator==(const VerdictCacheEntry&) const = default;
};

// The cache's match maps: one for each kind and sub-kind that a lookup asks for.
enum MatchMapIndex : std::size_t {
  kCommandLineMap,
  kImagePathMap,
  kCommandLinePartMap,
  kImagePathPartMap,
  kServiceMap,
  kMatchMapCount
};

// Nothing for an entry that no lookup can reach: one without a pattern, or of another kind.
std::optional<MatchMapIndex> MatchMapOf(const VerdictCacheEntry& entry);

// How recent an answer stored at `baseTime` is, for the bounds that keep the newest. A time after
// `now` is wrong, so it ranks as the oldest.
std::int64_t AgeRank(std::int64_t baseTime, std::int64_t now);

// The keys that an instance let go of, each with the Unix time at which it did, so that its save
// does not bring them back from the file.
using RemovedKeys = std::map<std::wstring, std::int64_t, std::less<>>;

// Which stored answers a cache file held, each by its key and the time at which it was stored: an
// answer that another process saves again keeps both, and one stored anew changes its time.
class AnswerStamps {
 public:
  void Add(const std::vector<VerdictCacheEntry>& entries);
  bool Contains(const VerdictCacheEntry& entry) const;

 private:
  std::vector<std::pair<std::wstring, std::int64_t>> stamps_;  // In order, each once.
};

// Reads "days|queries". A missing number is 0, and so are both without the bar.
CacheLimits ParseCacheLimits(std::wstring_view text);

// The form in which paths and command lines are matched: lower case, "\sysnative\" as "\system32\".
std::wstring NormaliseForMatching(std::wstring_view text);

std::wstring MakeServicePattern(std::wstring_view imagePath, std::wstring_view serviceName);

}  // namespace kelozipto
