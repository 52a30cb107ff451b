// The programs' icons, by software id: a folder of PNG files with an index, filled from the icon
// service by tasks. Any thread may ask. One lock guards the lists; another, taken before it,
// guards the index file, so that an answer never waits for the file, and under it a named mutex
// orders the index's writers in all processes. None is held during a transfer.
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
#include "base/ini_text.h"
#include "base/lock.h"
#include "base/numbers.h"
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

using IconIndex = std::map<std::int64_t, IconIndexEntry>;

// Icons are asked for only for programs that the machine runs and that have a verdict: a few
// hundred in a long life, and never more than the verdict cache keeps. An entry takes about 150
// bytes with the usual logo address of 70 characters, so a full index is near 1.2 MiB. When it is
// full, the entries fetched longest ago make room; the longest address leaves room for 800 of them.
inline constexpr std::size_t kMaxIconEntries = 8000;
inline constexpr std::uint64_t kMaxIconIndexBytes = 2 * kMiB;

// The index file holds a section for each id, as the profile functions read it: the first section
// of a name counts, and one whose name is no plain decimal number is none of the service's.
IconIndex ParseIconIndex(const IniText& file);
// In the system's code page, as the profile functions write a new file.
std::string FormatIconIndex(const IconIndex& entries);
// Removes the entries fetched longest ago until the index is within its count and size, counting
// one from the future as the oldest. Gives their ids.
std::vector<std::int64_t> TrimIconIndex(IconIndex& entries, std::int64_t now);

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
    IconIndex indexEntries;
    std::set<std::int64_t> requestedIds;
    std::vector<std::int64_t> pendingIds;
    std::optional<Tick> lastReset;

    void QueueDownload(std::int64_t softId);
  };

  void Download(const IconAddress& icon);
  void Store(const IconIndex& changed);

  CriticalSection indexLock_;
  Guarded<State> state_;
};

}  // namespace kelozipto
