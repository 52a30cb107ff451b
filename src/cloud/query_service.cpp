#include "cloud/query_service.h"

#include <algorithm>
#include <cstddef>
#include <set>
#include <utility>

#include "base/no_throw.h"
#include "base/paths.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "model/process_info.h"
#include "monitor/process_image.h"
#include "suite/host_contract.h"

namespace kelozipto {
namespace {

constexpr wchar_t kLocalCacheFile[] = L"deepscan\\speedmem2.hg";
constexpr std::size_t kMaxBatchSize = 50;
constexpr DWORD kAllFileFacts = kFileFactValue | kFileFactSigner | kFileFactVersion;

// After this the worker looks for items that were queued without a wake.
constexpr auto kIdleWait = 5min;

constexpr auto kStartWindow = 1min;
constexpr DWORD kMaxCountedStarts = 300;

constexpr Milliseconds kShortestStopWait = 5s;
constexpr Milliseconds kStopWaitLimit = 20s;
constexpr Milliseconds kCancelInterval = 500ms;

// The library reads files in this process, where WOW64 would show it the 32-bit system folder.
std::wstring ToNativeForm(const std::wstring& path) {
  const std::wstring systemFolder = SystemFolder();
  if (!IsUnderFolder(path, systemFolder) || !IsWow64ProcessHandle(GetCurrentProcess())) return path;
  return GetNativeSystemDirectory() + path.substr(systemFolder.size());
}

void SetFileFact(ICloudScanItem& item, std::wstring_view key, std::wstring value) {
  std::erase(value, L'|');
  if (!value.empty()) item.SetValue(key, value);
}

// The library takes no key twice in one call.
std::size_t BatchSize(const SmartQueryArray& queries, std::size_t first) {
  std::set<std::wstring> keys;
  const std::size_t limit = std::min(queries.Size() - first, kMaxBatchSize);
  while (keys.size() < limit && keys.insert(queries.Key(first + keys.size())).second) {
  }
  return keys.size();
}

ProcessEventRecord ToEventRecord(const AdProcessNotice& notice) {
  if (!notice.isStart) {
    return {notice.parentPid,
            notice.pid,
            false,
            FieldText(notice.imagePathA),
            FieldText(notice.commandLineA),
            {}};
  }
  return {notice.parentPid,
          notice.pid,
          true,
          FieldText(notice.imagePathB),
          FieldText(notice.commandLineB),
          FieldText(notice.imagePathA)};
}

}  // namespace

void CopyHipsInfoToItem(const FileFacts& facts, ICloudScanItem& item) {
  static constexpr std::pair<const wchar_t*, std::wstring FileFacts::*> kProperties[] = {
      {L"js.SNA", &FileFacts::signer},       {L"js.CNA", &FileFacts::company},
      {L"js.FDES", &FileFacts::description}, {L"js.PNA", &FileFacts::productName},
      {L"js.INA", &FileFacts::internalName}, {L"js.ORNA", &FileFacts::originalName},
      {L"js.FVER", &FileFacts::version},
  };
  for (const auto& [key, fact] : kProperties) SetFileFact(item, key, facts.*fact);
}

CCloudQueryService& CCloudQueryService::Instance() {
  static CCloudQueryService& instance = *new CCloudQueryService;
  return instance;
}

CCloudQueryService::~CCloudQueryService() { Stop(); }

void CCloudQueryService::Init(IItemCallback& itemCallback, IProcessEventHandler& eventHandler,
                              ScanSources sources) {
  if (clients_ || stopping_) return;
  clients_.emplace(Clients{itemCallback, eventHandler, std::move(sources)});
  *folders_.Lock() = FindKnownFolders();
  library_.Load(MakeSuitePath(kCloudQueryLibraryFile));
  library_.OpenCache(MakeSuitePath(kLocalCacheFile));
  worker_.Start([this] { WorkerLoop(); });
  Wake();
}

void CCloudQueryService::Stop() {
  if (stopping_.exchange(true)) return;
  stop_.Set();
  const Queues dropped = std::exchange(*queues_.Lock(), {});

  const Milliseconds longestPass{longestPassMs_};
  Milliseconds left =
      longestPass < kStopWaitLimit ? std::max(longestPass, kShortestStopWait) : kShortestStopWait;
  // Again and again, since a cancel is lost on a query that the worker is just about to begin.
  do {
    library_.CancelQuery();
    if (worker_.Join(std::min(left, kCancelInterval))) break;
    left -= kCancelInterval;
  } while (left > 0ms);
  library_.Forget();
}

void CCloudQueryService::QueueScanItem(ScanItemPtr item) {
  if (!item) return;
  ScanItemPtr dropped;
  {
    const auto queues = queues_.Lock();
    if (stopping_) return;
    if (queues->items.size() >= kMaxQueuedItems) {
      dropped = std::move(queues->items.front());
      queues->items.pop_front();
    }
    queues->items.push_back(std::move(item));
  }
  // Whoever waits for a barrier goes on as if the cloud had not answered.
  if (dropped) dropped->OnComplete();
}

void CCloudQueryService::Wake() { wakeItems_.Set(); }

void CCloudQueryService::SubmitProcessEvent(const AdProcessNotice& notice) {
  if (notice.isStart && !AdmitStartNotice()) return;
  QueueProcessEvent(ToEventRecord(notice));
}

void CCloudQueryService::QueueProcessEvent(ProcessEventRecord event) {
  const auto queues = queues_.Lock();
  if (stopping_) return;
  if (queues->events.size() >= kMaxQueuedEvents) queues->events.pop_front();
  queues->events.push_back(std::move(event));
  wakeEvents_.Set();
}

bool CCloudQueryService::AdmitStartNotice() {
  const auto queues = queues_.Lock();
  if (queues->startWindowBegin && queues->startWindowBegin->Elapsed() < kStartWindow) {
    return ++queues->startsInWindow <= kMaxCountedStarts;
  }
  queues->startWindowBegin = Tick::Now();
  queues->startsInWindow = 0;
  return true;
}

std::optional<FileFacts> CCloudQueryService::QueryHipsCache(const std::wstring& path,
                                                            DWORD wantedFacts) {
  const NoFsRedirectionScope nativeView;
  return library_.CacheQueryHips(path, wantedFacts);
}

void CCloudQueryService::WorkerLoop() {
  constexpr std::size_t kEventsWoke = 2;
  while (true) {
    const auto woken =
        WaitForAny({stop_.Handle(), wakeItems_.Handle(), wakeEvents_.Handle()}, kIdleWait);
    if (stopping_) return;
    // A pass that runs out of memory loses its own work and no more.
    NoThrow([&] { woken == kEventsWoke ? RunEventsPass() : RunItemsPass(); });
  }
}

void CCloudQueryService::RunItemsPass() {
  wakeItems_.Reset();
  const Tick began = Tick::Now();
  const std::deque<ScanItemPtr> items = std::exchange(queues_.Lock()->items, {});

  SmartQueryArray queries;
  std::vector<const ICloudScanItem*> asked;
  for (const ScanItemPtr& item : items) {
    if (item->GetType() == ScanItemType::kBarrier) continue;
    PrepareQuery(*item, queries);
    if (stopping_) return;
    asked.push_back(item.get());
  }

  SendQueries(queries);
  for (std::size_t i = 0; i < asked.size() && !stopping_; ++i) {
    NoThrow([&] { clients_->itemCallback.OnItemReply(*asked[i], queries.Text(i)); });
  }
  for (const ScanItemPtr& item : items) item->OnComplete();
  longestPassMs_ = std::max<DWORD>(longestPassMs_, ToTimeout(began.Elapsed()));
}

// Leaves the query unfinished at the stop, after which the item's sources may be winding down.
void CCloudQueryService::PrepareQuery(ICloudScanItem& item, SmartQueryArray& queries) {
  const std::wstring key = ToNativeForm(item.GetPePath());
  const std::size_t index = queries.Add(key);
  library_.CacheQuery(queries, index);
  if (stopping_) return;

  if (const auto facts = library_.CacheQueryHips(key, kAllFileFacts)) {
    queries.OfferFileValue(index, facts->fileValue);
    CopyHipsInfoToItem(*facts, item);
  }
  if (stopping_) return;

  item.Collect(clients_->sources);
  AddParentSigner(item);
  queries.SetText(index, item.GetQueryString());
}

void CCloudQueryService::AddParentSigner(ICloudScanItem& item) {
  const DWORD parentPid = item.GetSubject().parentPid;
  const std::wstring parentPath = parentPid != 0 ? GetProcessImagePath(parentPid) : L"";
  if (parentPath.empty()) return;
  if (const auto facts = library_.CacheQueryHips(ToNativeForm(parentPath), kFileFactSigner)) {
    SetFileFact(item, L"js.pSNA", facts->signer);
  }
}

void CCloudQueryService::SendQueries(SmartQueryArray& queries) {
  for (std::size_t first = 0; first < queries.Size() && !stopping_;) {
    const std::size_t count = BatchSize(queries, first);
    library_.NetQuery(queries, first, count);
    first += count;
  }
}

void CCloudQueryService::RunEventsPass() {
  wakeEvents_.Reset();
  const std::deque<ProcessEventRecord> events = std::exchange(queues_.Lock()->events, {});
  for (const ProcessEventRecord& event : events) {
    if (stopping_) return;
    if (event.pid <= kHighestSystemPid) continue;
    NoThrow([&] { clients_->eventHandler.OnProcessEvent(event); });
  }
}

}  // namespace kelozipto
