#include "cloud/icon_service.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

#include "base/files.h"
#include "base/ini_text.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/writer_mutex.h"
#include "cloud/http_request.h"
#include "cloud/json_text.h"
#include "suite/net_library.h"

namespace kelozipto {
namespace {

constexpr auto kRequestMemory = 5min;
constexpr auto kQueryTimeout = 10s;
constexpr auto kDownloadTimeout = 5s;
// Orders the index's writers in all processes that load the library.
constexpr wchar_t kIndexWriterMutex[] = L"KeloxIconIndexMutex";
constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::size_t kMaxLogoAddressLength = 2048;
// The index holds five lines an entry. A file of many more lines is none that the service wrote.
constexpr std::size_t kMaxIndexLines = 2 * 5 * kMaxIconEntries;
constexpr std::string_view kLogosByPreference[] = {"48_trans", "48", "32"};

class CDownIconTask final : public CancellableTask {
 public:
  explicit CDownIconTask(CIconService& service) : service_(service) {}

  void Run() override { service_.DownloadPending(Cancelled()); }

 private:
  CIconService& service_;
};

std::wstring CacheFolder() { return MakeModulePath(L"..\\sweeper\\IconCache"); }

std::wstring IconPath(std::int64_t softId) {
  return JoinPath(CacheFolder(), std::to_wstring(softId) + L".png");
}

std::string FormatIndexEntry(std::int64_t softId, const IconIndexEntry& entry) {
  return Format("[%lld]\r\ncreatetime=%lld\r\nqtime=%lld\r\nurl=%s\r\nupdate=%d\r\n", softId,
                entry.createtime, entry.qtime, CStringToAnsi(entry.url).c_str(),
                entry.update ? 1 : 0);
}

std::wstring IndexPath() { return JoinPath(CacheFolder(), L"IconData.db"); }

// Nothing while the file is there but cannot be read, such as while another process holds it. A
// damaged index, larger or longer than any that the service writes, reads as empty, and so gives
// way to a new one: the icons that it held are fetched again.
std::optional<IconIndex> ReadIndex() {
  const std::wstring path = IndexPath();
  if (!FileExists(path)) return IconIndex{};
  const auto bytes = ReadWholeFile(path, kMaxIconIndexBytes);
  if (!bytes) {
    if (FileSize(path).value_or(0) > kMaxIconIndexBytes) return IconIndex{};
    return std::nullopt;
  }
  const auto file = IniText::Parse(*bytes, kMaxIndexLines);
  return file ? ParseIconIndex(*file) : IconIndex{};
}

// Merges the changed entries into the index as it is on disk now, so that nothing another host
// added is lost, and trims it. Gives the index as it was written, or nothing when the file could be
// neither read nor replaced and so stays as it was.
std::optional<IconIndex> StoreEntries(const IconIndex& changed) {
  // Between the reading and the replacement, another host's replacement would be lost.
  const WriterMutex writers{kIndexWriterMutex};
  std::optional<IconIndex> entries = ReadIndex();
  if (!entries) return std::nullopt;
  for (const auto& [softId, entry] : changed) entries->insert_or_assign(softId, entry);
  const std::vector<std::int64_t> evicted = TrimIconIndex(*entries, UnixTime());

  FileReplacement replacement{IndexPath()};
  if (!WriteBufferToFile(replacement.TemporaryPath(), FormatIconIndex(*entries)) ||
      !replacement.Commit()) {
    return std::nullopt;
  }
  // An icon without an entry would never be fetched again, nor ever removed.
  for (const std::int64_t softId : evicted) DeleteFileW(IconPath(softId).c_str());
  return entries;
}

std::wstring MakeQueryUrl(const std::vector<std::int64_t>& softIds) {
  std::vector<std::wstring> items;
  for (const std::int64_t softId : softIds) items.push_back(Format(L"[%I64d,\"\",1]", softId));
  return EndpointUrl(CurrentSettings().iconEndpoint,
                     Format(L"/soft/geticon?info=[%s]", Join(items, L",").c_str()));
}

std::wstring PreferredLogo(const Json::Value& item) {
  for (const std::string_view size : kLogosByPreference) {
    std::wstring url = JsonWideText(JsonPath(item, {"logo", size}));
    if (!url.empty()) return url;
  }
  return {};
}

// An address must fit in one line of the index, and leave room for many others.
bool IsStorableAddress(std::wstring_view url) {
  return url.size() <= kMaxLogoAddressLength &&
         std::ranges::none_of(url, [](wchar_t c) { return c < L' '; });
}

bool DownloadIconFile(const IconAddress& icon) {
  if (!EnsureFolder(CacheFolder())) return false;
  FileReplacement file{IconPath(icon.softId)};
  return CNetBaseLoader::Instance().DownloadToFile(icon.url, file.TemporaryPath(),
                                                   kDownloadTimeout) &&
         FileSize(file.TemporaryPath()).value_or(0) > 0 && file.Commit();
}

}  // namespace

bool IconIndexEntry::NeedsRefresh(std::int64_t now, int expiryDays) const {
  if (update) return true;
  if (now <= 0 || expiryDays <= 0) return false;
  return qtime > now || qtime <= now - expiryDays * kSecondsPerDay;
}

IconIndex ParseIconIndex(const IniText& file) {
  IconIndex entries;
  for (const std::wstring& section : file.SectionNames()) {
    const std::int64_t softId = ParseInt64(section);
    if (std::to_wstring(softId) != section || entries.contains(softId)) continue;
    entries[softId] = {.url = file.ReadText(section, L"url"),
                       .qtime = ParseInt64(file.ReadText(section, L"qtime")),
                       .createtime = ParseInt64(file.ReadText(section, L"createtime")),
                       .update = file.ReadInt(section, L"update") != 0};
  }
  return entries;
}

std::string FormatIconIndex(const IconIndex& entries) {
  std::string text;
  for (const auto& [softId, entry] : entries) text += FormatIndexEntry(softId, entry);
  return text;
}

std::vector<std::int64_t> TrimIconIndex(IconIndex& entries, std::int64_t now) {
  struct Candidate {
    std::int64_t fetched;
    std::int64_t softId;
    std::size_t bytes;
    auto operator<=>(const Candidate&) const = default;
  };
  std::vector<Candidate> byAge;
  std::size_t bytes = 0;
  for (const auto& [softId, entry] : entries) {
    // A time in the future is wrong, so that entry is as stale as any.
    const std::int64_t fetched = entry.qtime > now ? INT64_MIN : entry.qtime;
    byAge.push_back({fetched, softId, FormatIndexEntry(softId, entry).size()});
    bytes += byAge.back().bytes;
  }
  std::ranges::sort(byAge);

  std::vector<std::int64_t> evicted;
  for (const Candidate& oldest : byAge) {
    if (entries.size() <= kMaxIconEntries && bytes <= kMaxIconIndexBytes) break;
    entries.erase(oldest.softId);
    bytes -= oldest.bytes;
    evicted.push_back(oldest.softId);
  }
  return evicted;
}

std::vector<IconAddress> ParseIconReply(std::string_view reply) {
  const Json::Value root = ReadJson(reply);
  const Json::Value& items = JsonMember(root, "data");
  if (JsonToInt(JsonMember(root, "errno")) != 0 || !items.isObject()) return {};

  std::vector<IconAddress> icons;
  for (const Json::Value& item : items) {
    const auto softId = JsonInteger(JsonMember(item, "soft_id"));
    std::wstring url = PreferredLogo(item);
    if (softId && StartsWithNoCase(url, L"http:") && EndsWithNoCase(url, L".png") &&
        IsStorableAddress(url)) {
      icons.push_back({*softId, std::move(url)});
    }
  }
  return icons;
}

CIconService& CIconService::Instance() {
  static CIconService& instance = *new CIconService;
  return instance;
}

void CIconService::Init(CTaskQueue& tasks) {
  IconIndex entries = ReadIndex().value_or(IconIndex{});
  const auto state = state_.Lock();
  *state = {.tasks = &tasks, .indexEntries = std::move(entries)};
}

void CIconService::Uninit() { *state_.Lock() = {}; }

std::wstring CIconService::GetIconPath(std::int64_t softId) {
  const auto state = state_.Lock();
  if (softId == 0 || !state->tasks) return {};

  const auto entry = state->indexEntries.find(softId);
  const bool cached = entry != state->indexEntries.end();
  const bool wanted = !cached || entry->second.NeedsRefresh(UnixTime(), expiryDays);
  if (wanted && !state->requestedIds.contains(softId)) {
    state->QueueDownload(softId);
    state->tasks->PostTask(std::make_unique<CDownIconTask>(*this));
  }
  return cached ? IconPath(softId) : std::wstring{};
}

void CIconService::State::QueueDownload(std::int64_t softId) {
  if (!lastReset || lastReset->Elapsed() > kRequestMemory) {
    lastReset = Tick::Now();
    requestedIds.clear();
  }
  requestedIds.insert(softId);
  pendingIds.push_back(softId);
}

void CIconService::MarkForRefresh(std::span<const std::int64_t> softIds) {
  const ScopedLock indexLock{indexLock_};
  IconIndex changed;
  {
    const auto state = state_.Lock();
    for (const std::int64_t softId : softIds) {
      const auto entry = state->indexEntries.find(softId);
      if (entry == state->indexEntries.end()) continue;
      entry->second.update = true;
      changed.insert(*entry);
    }
  }
  if (!changed.empty()) Store(changed);
}

void CIconService::DownloadPending(const CancelFlag& cancelled) {
  const std::vector<std::int64_t> softIds = std::exchange(state_.Lock()->pendingIds, {});
  if (softIds.empty()) return;

  CHttpRequest request{MakeQueryUrl(softIds)};
  request.SetTimeout(kQueryTimeout);
  request.SetCancelFlag(cancelled);
  const auto reply = request.FetchText();
  if (!reply) return;
  for (const IconAddress& icon : ParseIconReply(*reply)) {
    if (!cancelled) Download(icon);
  }
}

void CIconService::Download(const IconAddress& icon) {
  if (!DownloadIconFile(icon)) return;
  const std::int64_t now = UnixTime();
  const ScopedLock indexLock{indexLock_};
  Store({{icon.softId, {.url = icon.url, .qtime = now, .createtime = now}}});
}

// The index as written holds what other hosts added and lacks what it no longer has room for. An
// entry that could not be written is known until the next store that is written, which takes the
// index as the file has it, and is kept within the index's limits all the same: a file that stays
// busy must not let the entries grow with every download. The icons of entries dropped here stay,
// since the file may still name them.
void CIconService::Store(const IconIndex& changed) {
  std::optional<IconIndex> stored = StoreEntries(changed);
  const auto state = state_.Lock();
  if (!state->tasks) return;  // Stopped meanwhile.
  if (stored) {
    state->indexEntries = std::move(*stored);
  } else {
    for (const auto& [softId, entry] : changed) state->indexEntries.insert_or_assign(softId, entry);
    TrimIconIndex(state->indexEntries, UnixTime());
  }
}

}  // namespace kelozipto
