#include "cloud/verdict_entry.h"

#include <algorithm>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

struct Match {
  MatchKind kind;
  MatchSubKind subKind;
  std::wstring pattern;
};

std::optional<std::wstring_view> TextAfter(std::wstring_view expression, std::wstring_view marker) {
  const std::size_t at = FindNoCase(expression, marker);
  if (at == std::wstring_view::npos) return std::nullopt;
  return expression.substr(at + marker.size());
}

// `text` is what follows the opening star.
std::optional<Match> MatchContained(MatchKind kind, std::wstring_view text) {
  const std::size_t star = text.find(L'*');
  if (star == 0 || star == std::wstring_view::npos) return std::nullopt;
  return Match{kind, MatchSubKind::kContained, ToLower(text.substr(0, star))};
}

std::optional<Match> MatchLastComponents(std::wstring_view path, std::int64_t count) {
  const std::vector<std::wstring> components = Split(path, L'\\');
  if (count <= 0 || std::cmp_greater(count, components.size())) return std::nullopt;
  std::wstring tail =
      L"\\" + Join(std::span{components}.last(static_cast<std::size_t>(count)), L"\\");
  // No backslash stands before a drive, so a tail that includes it would match nothing.
  if (!path.ends_with(tail)) return std::nullopt;
  return Match{MatchKind::kImagePath, MatchSubKind::kContained, std::move(tail)};
}

// Nothing stands for the exact image path.
std::optional<Match> ParseHitcache(std::wstring_view expression, std::wstring_view imagePath,
                                   std::wstring_view commandLine, std::wstring_view serviceName) {
  if (const auto number = TextAfter(expression, L"{PEPATH}|")) {
    return MatchLastComponents(imagePath, -std::int64_t{ParseInt(*number)});
  }
  if (const auto text = TextAfter(expression, L"{PEPATH}*")) {
    return MatchContained(MatchKind::kImagePath, *text);
  }
  if (ContainsNoCase(expression, L"{PEPATH}")) return std::nullopt;
  if (const auto text = TextAfter(expression, L"{CMD}*")) {
    return MatchContained(MatchKind::kCommandLine, *text);
  }
  if (ContainsNoCase(expression, L"{CMD}")) {
    return Match{MatchKind::kCommandLine, MatchSubKind::kExact, std::wstring{commandLine}};
  }
  if (ContainsNoCase(expression, L"{PEPATH_SNAME}")) {
    return Match{MatchKind::kService, MatchSubKind::kExact,
                 MakeServicePattern(imagePath, serviceName)};
  }
  return std::nullopt;
}

std::wstring DescribeMoment(std::int64_t unixTime) {
  // A stored time may be anything, so it wraps rather than overflows; one that is no date shows
  // as zeros.
  const FILETIME utc = ToFileTime(static_cast<std::uint64_t>(unixTime) * kFileTimeUnitsPerSecond +
                                  kUnixEpochFileTime);
  FILETIME local{};
  SYSTEMTIME time{};
  if (FileTimeToLocalFileTime(&utc, &local)) FileTimeToSystemTime(&local, &time);
  return Format(L"%04d/%02d/%02d %02d:%02d(%I64d)", time.wYear, time.wMonth, time.wDay, time.wHour,
                time.wMinute, unixTime);
}

}  // namespace

void VerdictCacheEntry::ApplyHitcache(std::wstring_view expression, std::wstring_view commandLine,
                                      std::wstring_view serviceName) {
  Match match = ParseHitcache(expression, imagePath, commandLine, serviceName)
                    .value_or(Match{MatchKind::kImagePath, MatchSubKind::kExact, imagePath});
  kind = match.kind;
  subKind = match.subKind;
  pattern = std::move(match.pattern);
}

std::optional<std::wstring> VerdictCacheEntry::NeedsRefresh(std::int64_t now,
                                                            CacheLimits globalLimits) const {
  const bool hasOwnLimits = privateLimits != CacheLimits{};
  const CacheLimits limits = hasOwnLimits ? privateLimits : globalLimits;
  const wchar_t* const scope = hasOwnLimits ? L"private" : L"global";

  const bool isFromTheFuture = baseTime > now;
  if (isFromTheFuture ||
      (limits.days > 0 && baseTime > 0 && now - baseTime > limits.days * kSecondsPerDay)) {
    return Format(L"%ls, now=%ls, base=%ls", scope, DescribeMoment(now).c_str(),
                  DescribeMoment(baseTime).c_str());
  }
  if (limits.queries > 0 && limits.queries < queryCount) {
    // The cloud expects the entry's own limit here, also when the global one was passed.
    return Format(L"%ls, m_nCacheQueryCount = %d, m_nQueryCount = %d", scope, privateLimits.queries,
                  queryCount);
  }
  return std::nullopt;
}

std::optional<MatchMapIndex> MatchMapOf(const VerdictCacheEntry& entry) {
  struct Shelf {
    MatchKind kind;
    MatchSubKind subKind;
    MatchMapIndex index;
  };
  static constexpr Shelf kShelves[] = {
      {MatchKind::kCommandLine, MatchSubKind::kExact, kCommandLineMap},
      {MatchKind::kImagePath, MatchSubKind::kExact, kImagePathMap},
      {MatchKind::kCommandLine, MatchSubKind::kContained, kCommandLinePartMap},
      {MatchKind::kImagePath, MatchSubKind::kContained, kImagePathPartMap},
      {MatchKind::kService, MatchSubKind::kExact, kServiceMap},
  };

  if (entry.pattern.empty()) return std::nullopt;
  for (const Shelf& shelf : kShelves) {
    if (shelf.kind == entry.kind && shelf.subKind == entry.subKind) return shelf.index;
  }
  return std::nullopt;
}

std::int64_t AgeRank(std::int64_t baseTime, std::int64_t now) {
  // Above the rank of the shipped answers, which are older than any that was stored.
  return baseTime > now ? std::numeric_limits<std::int64_t>::min() + 1 : baseTime;
}

void AnswerStamps::Add(const std::vector<VerdictCacheEntry>& entries) {
  stamps_.reserve(stamps_.size() + entries.size());
  for (const VerdictCacheEntry& entry : entries) stamps_.emplace_back(entry.key, entry.baseTime);
  std::ranges::sort(stamps_);
  const auto [end, last] = std::ranges::unique(stamps_);
  stamps_.erase(end, last);
  stamps_.shrink_to_fit();
}

bool AnswerStamps::Contains(const VerdictCacheEntry& entry) const {
  return std::ranges::binary_search(stamps_, std::pair{entry.key, entry.baseTime});
}

CacheLimits ParseCacheLimits(std::wstring_view text) {
  const std::size_t bar = text.find(L'|');
  if (bar == std::wstring_view::npos) return {};
  return {static_cast<DWORD>(ParseInt(text.substr(0, bar))),
          static_cast<DWORD>(ParseInt(text.substr(bar + 1)))};
}

std::wstring NormaliseForMatching(std::wstring_view text) {
  return ReplaceAll(ToLower(text), L"\\sysnative\\", L"\\system32\\");
}

std::wstring MakeServicePattern(std::wstring_view imagePath, std::wstring_view serviceName) {
  return std::wstring{imagePath}.append(L"_").append(serviceName);
}

}  // namespace kelozipto
