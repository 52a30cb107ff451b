// The programs' icons, by software id: a folder of PNG files with an index, filled from the icon
// service by tasks. Any thread may ask. One lock guards the lists and the index file; it is not
// held during a transfer.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/lock.h"
#include "base/task_queue.h"
#include "cloud/cancellable_task.h"

namespace kelozipto {

struct IconIndexEntry {
  std::wstring url;
  std::int64_t qtime = 0;  // Unix seconds of the last download.
  std::int64_t createtime = 0;
  bool update = false;  // To be fetched again, however fresh.

  bool NeedsRefresh(std::int64_t now, int expiryDays) const;
};

struct IconAddress {
  std::int64_t softId = 0;
  std::wstring url;

  friend bool operator==(const IconAddress&, const IconAddress&) = default;
};

// The usable icons that a reply of the icon service names.
std::vector<IconAddress> ParseIconReply(std::string_view reply);

class CIconService {
 public:
  static CIconService& Instance();

  // Reads the index. Only between Init and Uninit is an icon known or fetched.
  void Init(CTaskQueue& tasks);
  void Uninit();

  // Empty while the icon is not cached. One that is missing or stale is queued for download.
  std::wstring GetIconPath(std::int64_t softId);

  // The next request for each of these icons fetches it again, also after a restart.
  void MarkForRefresh(std::span<const std::int64_t> softIds);

  // On the task queue's thread.
  void DownloadPending(const CancelFlag& cancelled);

  std::atomic<int> expiryDays = 7;  // 0 or less: icons never grow stale.

 private:
  struct State {
    CTaskQueue* tasks = nullptr;
    std::map<std::int64_t, IconIndexEntry> indexEntries;
    std::set<std::int64_t> requestedIds;
    std::vector<std::int64_t> pendingIds;
    std::optional<Tick> lastReset;

    void QueueDownload(std::int64_t softId);
  };

  void Download(const IconAddress& icon);

  Guarded<State> state_;
};

}  // namespace kelozipto
