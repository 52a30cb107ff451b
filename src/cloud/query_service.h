// Asks the suite's cloud query library about the queued scan items, and works off the queued starts
// and exits of programs, on one worker thread. Any thread may queue. The service lock guards the
// queues, and is never held while the library or a callback runs.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/event.h"
#include "base/lock.h"
#include "base/thread.h"
#include "cloud/cloud.h"
#include "cloud/known_folders.h"
#include "cloud/scan_item.h"
#include "cloud/scan_sources.h"
#include "model/process_event.h"
#include "suite/cloud_query_library.h"

namespace kelozipto {

struct AdProcessNotice;

class CCloudQueryService {
 public:
  static CCloudQueryService& Instance();

  CCloudQueryService() = default;
  // Stops, and joins the worker however long it takes.
  ~CCloudQueryService();

  // Binds the library and starts the worker, which begins with what is already queued. Only the
  // first call does anything. The callbacks and the sources must outlive the worker.
  void Init(IItemCallback& itemCallback, IProcessEventHandler& eventHandler, ScanSources sources);

  // Final. Cancels a running query, frees what is queued and waits a bounded time for the worker.
  void Stop();

  // Queueing does not wake the worker, so that a caller's items travel together. Null is ignored.
  // Beyond so many waiting, before the worker runs or while it is held up, the oldest is completed
  // unanswered to make room.
  void QueueScanItem(ScanItemPtr item);
  void Wake();

  // Both wake the worker. Of the notices, starts beyond some 300 a minute are dropped, and beyond
  // so many waiting the oldest goes.
  void SubmitProcessEvent(const AdProcessNotice& notice);
  void QueueProcessEvent(ProcessEventRecord event);

  // What the library knows locally of a file, in the native view of the file system.
  std::optional<FileFacts> QueryHipsCache(const std::wstring& path,
                                          DWORD wantedFacts = kFileFactSigner | kFileFactVersion);

  // Empty before Init.
  KnownFolders GetFolders() const { return *folders_.Lock(); }
  void SetBrowserFolder(std::wstring folder) { folders_.Lock()->browser = std::move(folder); }

  // Room for what a busy machine queues while the worker is held up for minutes.
  static constexpr std::size_t kMaxQueuedItems = 2000;
  static constexpr std::size_t kMaxQueuedEvents = 2000;

 private:
  struct Queues {
    std::deque<ScanItemPtr> items;
    std::deque<ProcessEventRecord> events;
    std::optional<Tick> startWindowBegin;
    DWORD startsInWindow = 0;
  };

  // Written once, before the worker starts.
  struct Clients {
    IItemCallback& itemCallback;
    IProcessEventHandler& eventHandler;
    ScanSources sources;
  };

  void WorkerLoop();
  void RunItemsPass();
  void RunEventsPass();
  void PrepareQuery(ICloudScanItem& item, SmartQueryArray& queries);
  void AddParentSigner(ICloudScanItem& item);
  void SendQueries(SmartQueryArray& queries);
  bool AdmitStartNotice();

  std::optional<Clients> clients_;
  Guarded<KnownFolders> folders_;
  Guarded<Queues> queues_;
  CCloudQueryLib library_;
  std::atomic<bool> stopping_ = false;
  std::atomic<DWORD> longestPassMs_ = 0;
  Event stop_;
  Event wakeItems_;
  Event wakeEvents_;
  Thread worker_;
};

// Sets the signer and the version texts as properties of the item.
void CopyHipsInfoToItem(const FileFacts& facts, ICloudScanItem& item);

}  // namespace kelozipto
