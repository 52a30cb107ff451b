#include "cloud/icon_service.h"

#include <windows.h>

#include <memory>
#include <utility>

#include "base/files.h"
#include "base/ini_file.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/settings.h"
#include "base/text.h"
#include "cloud/http_request.h"
#include "cloud/json_text.h"
#include "suite/net_library.h"

namespace kelozipto {
namespace {

constexpr auto kRequestMemory = 5min;
constexpr auto kQueryTimeout = 10s;
constexpr auto kDownloadTimeout = 5s;
constexpr std::int64_t kSecondsPerDay = 86'400;
// Some 4,000 icons, at about 120 bytes an entry. The index is read on the window thread at the
// start, and each value read searches the whole file.
constexpr std::uint64_t kMaxIndexBytes = 512 * kKiB;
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

IniFile IndexFile() { return IniFile{JoinPath(CacheFolder(), L"IconData.db"), kMaxIndexBytes}; }

std::map<std::int64_t, IconIndexEntry> LoadIndex() {
  const IniFile index = IndexFile();
  std::map<std::int64_t, IconIndexEntry> entries;
  for (const std::wstring& section : index.SectionNames()) {
    const std::int64_t softId = ParseInt64(section);
    if (std::to_wstring(softId) != section) continue;
    entries[softId] = {.url = index.ReadText(section, L"url"),
                       .qtime = index.ReadInt64(section, L"qtime"),
                       .createtime = index.ReadInt64(section, L"createtime"),
                       .update = index.ReadInt(section, L"update") != 0};
  }
  return entries;
}

// A damaged index gives way to a new one: the icons that it held are fetched again.
void WriteIndexEntry(std::int64_t softId, const IconIndexEntry& entry) {
  const std::wstring section = std::to_wstring(softId);
  const auto writeEntry = [&](const IniFile& index) {
    return index.WriteInt(section, L"createtime", entry.createtime) &&
           index.WriteInt(section, L"qtime", entry.qtime) &&
           index.WriteText(section, L"url", entry.url) &&
           index.WriteInt(section, L"update", entry.update);
  };
  IndexFile().Rewrite(writeEntry, IniFile::IfDamaged::kStartAfresh);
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

std::vector<IconAddress> ParseIconReply(std::string_view reply) {
  const Json::Value root = ReadJson(reply);
  const Json::Value& items = JsonMember(root, "data");
  if (JsonToInt(JsonMember(root, "errno")) != 0 || !items.isObject()) return {};

  std::vector<IconAddress> icons;
  for (const Json::Value& item : items) {
    const auto softId = JsonInteger(JsonMember(item, "soft_id"));
    std::wstring url = PreferredLogo(item);
    if (softId && StartsWithNoCase(url, L"http:") && EndsWithNoCase(url, L".png")) {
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
  const auto state = state_.Lock();
  *state = {.tasks = &tasks, .indexEntries = LoadIndex()};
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
  const auto state = state_.Lock();
  for (const std::int64_t softId : softIds) {
    const auto entry = state->indexEntries.find(softId);
    if (entry == state->indexEntries.end()) continue;
    entry->second.update = true;
    WriteIndexEntry(softId, entry->second);
  }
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
  const IconIndexEntry entry{.url = icon.url, .qtime = now, .createtime = now};

  const auto state = state_.Lock();
  WriteIndexEntry(icon.softId, entry);
  state->indexEntries[icon.softId] = entry;
}

}  // namespace kelozipto
