#include "optimise/bundle_log.h"

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/random.h"
#include "base/registry.h"
#include "base/text.h"
#include "monitor/load_watch.h"
#include "suite/hips_log.h"

namespace kelozipto {
namespace {

constexpr wchar_t kCleanKey[] = L"SOFTWARE\\ZodaZuvo\\clean";
constexpr wchar_t kSessionValue[] = L"Session";
constexpr wchar_t kRecordsValue[] = L"hbs";

constexpr std::uint32_t kSessionSeed = 8080;
constexpr DWORD kReservedSession = 0xFEEDFEED;

// A program whose file is read later than this after its installation is one that the user wants.
constexpr std::int64_t kInstallerAccessSeconds = 600;

constexpr bool NamesProgram(std::int64_t softId) { return softId != 0 && softId != 1; }

// From the keyword to the next bar; empty without either.
std::wstring_view FieldOf(std::wstring_view text, std::wstring_view keyword) {
  const std::size_t start = text.find(keyword);
  if (start == text.npos) return {};
  const std::wstring_view rest = text.substr(start + keyword.size());
  const std::size_t end = rest.find(L'|');
  return end == rest.npos ? std::wstring_view{} : rest.substr(0, end);
}

DWORD ReadOrCreateSession(const RegistryKey& key) {
  DWORD session = key.ReadDword(kSessionValue).value_or(0);
  if (session != 0) return session;
  WeakRandom random{kSessionSeed};
  while (session == 0 || session == kReservedSession) {
    session = Tick::Now().Count() + static_cast<DWORD>(random.Next());
  }
  key.WriteDword(kSessionValue, session);
  return session;
}

std::optional<std::int64_t> LastAccessTime(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA facts;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &facts)) return std::nullopt;
  return FileTimeToUnixTime(ToUint64(facts.ftLastAccessTime));
}

}  // namespace

bool CBundleLog::Load() {
  if (loaded_) return true;
  const auto log = HipsLog::Open();
  if (!log) return false;

  // A session's reader may give only what is new, so the earlier records are kept in the registry.
  const RegistryKey key =
      log->UsesSession() ? RegistryKey::Create(HKEY_LOCAL_MACHINE, kCleanKey) : RegistryKey{};
  BundleRecords restored =
      ParseBundleRecords(key.ReadText(kRecordsValue, kMaxSavedBytes).value_or(L""));
  {
    const auto records = records_.Lock();
    records->merge(restored);
    KeepLatestBundleRecords(*records, kMaxRecords);
  }

  const DWORD session = key ? ReadOrCreateSession(key) : 0;
  loaded_ = log->ReadEntries(session, [this](const HipsLogEvent& event) {
    if (auto entry = ParseBundleEntry(event.unixTime, event.text)) {
      Add(entry->first, std::move(entry->second));
    }
  });
  if (!loaded_) return false;

  const std::wstring saved = FormatBundleRecords(*records_.Lock());
  key.WriteText(kRecordsValue, saved);
  return true;
}

bool CBundleLog::Update(std::int64_t softId) {
  if (!NamesProgram(softId)) return false;
  Add(softId, {.time = UnixTime()});
  return true;
}

bool CBundleLog::HasBundle(std::int64_t softId) const {
  return softId != 0 && records_.Lock()->contains(softId);
}

bool CBundleLog::IsRecentBundle(const std::wstring& path, std::int64_t softId) const {
  if (softId == 0) return false;
  std::int64_t installed = 0;
  {
    const auto records = records_.Lock();
    const auto found = records->find(softId);
    if (found == records->end()) return false;
    installed = found->second.time;
  }
  const std::int64_t now = UnixTime();
  const std::int64_t recentSeconds = std::int64_t{settings_.bundleRecentMinutes} * 60;
  if (installed >= now || installed <= now - recentSeconds) return false;

  const auto lastAccess = LastAccessTime(path);
  return !lastAccess || *lastAccess - installed <= kInstallerAccessSeconds;
}

// A record that is there already keeps its texts, and the later of the two times. A full log
// forgets the installation longest past.
void CBundleLog::Add(std::int64_t softId, BundleRecord record) {
  const std::int64_t time = record.time;
  const auto records = records_.Lock();
  if (records->size() >= kMaxRecords && !records->contains(softId)) {
    records->erase(std::ranges::min_element(
        *records, {}, [](const BundleRecords::value_type& entry) { return entry.second.time; }));
  }
  BundleRecord& kept = records->try_emplace(softId, std::move(record)).first->second;
  kept.time = std::max(kept.time, time);
}

// In one pass, as a stored value may hold hundreds of thousands of records.
void KeepLatestBundleRecords(BundleRecords& records, std::size_t limit) {
  if (records.size() <= limit) return;
  std::vector<std::pair<std::int64_t, std::int64_t>> byAge;  // Time and software id.
  byAge.reserve(records.size());
  for (const auto& [softId, record] : records) byAge.emplace_back(record.time, softId);
  const auto lastDropped = byAge.end() - static_cast<std::ptrdiff_t>(limit) - 1;
  std::ranges::nth_element(byAge, lastDropped);
  const std::pair<std::int64_t, std::int64_t> latestDropped = *lastDropped;
  std::erase_if(records, [&](const BundleRecords::value_type& entry) {
    return std::pair{entry.second.time, entry.first} <= latestDropped;
  });
}

std::optional<BundleRecords::value_type> ParseBundleEntry(std::int64_t time,
                                                          std::wstring_view text) {
  constexpr std::wstring_view kBundle = L"|Bundle:";
  const std::wstring_view keyword = text.find(kBundle) != text.npos ? kBundle : L"|SB:";
  const std::int64_t softId = ParseInt64(FieldOf(text, keyword));
  if (!NamesProgram(softId)) return std::nullopt;
  return std::pair{softId, BundleRecord{time, std::wstring{FieldOf(text, L"|SBS:")},
                                        std::wstring{FieldOf(text, L"|SBSN:")}}};
}

std::wstring FormatBundleRecords(const BundleRecords& records) {
  std::wstring text;
  for (const auto& [softId, record] : records) {
    text += Format(L"%I64d|%I64d|%ls|%ls;", softId, record.time, record.sbs.c_str(),
                   record.sbsn.c_str());
  }
  return text;
}

BundleRecords ParseBundleRecords(std::wstring_view text) {
  BundleRecords records;
  for (const std::wstring& piece : SplitToLowerCase(text, L';')) {
    const std::vector<std::wstring> parts = Split(piece, L'|');
    if (parts.size() < 4) continue;
    records.try_emplace(ParseInt64(parts[0]),
                        BundleRecord{ParseInt64(parts[1]), parts[2], parts[3]});
  }
  return records;
}

}  // namespace kelozipto
