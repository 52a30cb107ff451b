// The process-wide memory of what the cloud said about programs and services. Any thread may call.
// The cache lock guards all of it; processes and files are read, and files written, without it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "base/bounded_map.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/lock.h"
#include "cloud/verdict.h"
#include "cloud/verdict_entry.h"
#include "cloud/verdict_files.h"
#include "cloud/verdict_table.h"
#include "model/process_event.h"
#include "model/process_info.h"
#include "model/service_record.h"

namespace kelozipto {

class ICloudScanItem;
class ICommandLines;

class CCloudVerdictCache {
 public:
  static CCloudVerdictCache& Instance();

  // Without them, no process is matched by its command line or by the library that it hosts.
  void SetCommandLines(const ICommandLines* commandLines) { commandLines_ = commandLines; }
  void SetGlobalLimits(CacheLimits limits);

  // Each lookup that finds a rule counts towards that entry's query limit.
  Verdict LookupProcessVerdict(const ProcessInfo& process);
  Verdict LookupEventVerdict(const ProcessEventRecord& event);
  Verdict LookupServiceVerdict(const ServiceRecord& service);

  // Whether a rule that the caller already holds has grown stale; not when its entry has gone.
  Verdict LookupEntry(const RulePtr& rule);

  // Null when the key has no answer, or one that holds no rule.
  RulePtr GetRule(std::wstring_view key);

  // A process with this path, exactly as its item gave it, was answered in the last 24 hours.
  bool WasQueriedRecently(const std::wstring& imagePath) const;
  // A service with this path was answered, among the latest few thousand services.
  bool IsKnownKey(const std::wstring& imagePath) const;
  bool HasImageName(std::wstring_view fileName) const;
  bool HasSoftId(std::int64_t softId) const;
  void SetSoftIdKey(std::int64_t softId, std::wstring key);

  // Stores the cloud's answer for an item. Answers its key, or an empty text when it has none.
  std::wstring IngestCloudReply(const ICloudScanItem& item, std::wstring_view reply);

  // Removes the entries whose image path contains one of the texts; false when there was none.
  // With `storedUpTo` (Unix seconds), only those stored no later, as removals of that moment: the
  // purge of another process, applied to what this one still holds from before it.
  bool PurgeByPath(std::span<const std::wstring> texts,
                   std::optional<std::int64_t> storedUpTo = std::nullopt);
  // The cloud numbers its purges. Notes that this cache has seen `version`, and answers whether
  // that is new to it.
  bool NotePurgeVersion(DWORD version);

  // Loads from the module's folder; only the tray host saves without being forced.
  void LoadCacheFile();
  void LoadCacheFile(const std::wstring& folder, bool isTrayHost);
  void LoadSoftIdFile();

  // Saves when forced, or when a save is due. Before LoadCacheFile there is nowhere to save to.
  // A save keeps what other processes saved meanwhile. Unforced, it first reads the files that
  // were busy when they were loaded. A cache file that is busy, or another host's save under way,
  // is tried again at the next minute; any other failure waits for the next save's time. Forced is
  // the stop's, after which no save comes: it waits a moment for files that another process holds,
  // and for another host's save.
  void MaybeSave(bool forced);

  // Beyond this many, and beyond twice as many as the last sweep left, the ids of entries that have
  // left the table go. The soft-id file holds no more than this many.
  static constexpr std::size_t kMaxSoftIds = 12'000;

 private:
  static constexpr std::size_t kMaxServiceAnswers = 2000;

  struct State {
    VerdictTable table;
    SoftIdMap softIds;
    std::size_t softIdsAfterSweep = 0;  // What the last sweep of ids without an entry left.
    CacheLimits globalLimits;
    std::map<std::wstring, Tick> processAnswers;  // When each image path was last answered.
    Tick lastExpiry;
    // Far more than the services of a machine: those forgotten are asked about again.
    BoundedSet<std::wstring> serviceAnswers{kMaxServiceAnswers};
    std::wstring folder;
    DWORD purgeVersion = 0;  // The last that it has seen, 0 for none.
    std::optional<Tick> lastSave;
    // What the cache file held at the last load or save: an answer that a save meets for the
    // first time, in neither this nor the table, counts as new, as this one's own do.
    AnswerStamps metInFile;
    bool changed = false;
    bool isTrayHost = false;
    // The file was there but could not be read: it is read again until it can be.
    bool isCacheFileUnread = false;
    bool isSoftIdFileUnread = false;

    CacheFileContent Content() const;
    void NoteCacheFileRead(FileContent::Outcome outcome, bool isBaseFile);
    // Null without a rule; then `isUnread`, when given, is set while nothing can read the key's
    // text, which may hold a rule all the same.
    RulePtr GetRule(std::wstring_view key, bool* isUnread = nullptr);
    Verdict Judge(RulePtr rule, const VerdictCacheEntry& entry) const;
    void NoteProcessAnswer(const std::wstring& imagePath);
    void NoteSoftId(std::int64_t softId, std::wstring_view key);
  };

  Verdict Lookup(const MatchSubject& subject);
  // False while the cache file is still busy.
  bool ReadUnreadFiles();
  bool IsSaveDue() const;
  void SaveCacheFiles(bool isLastSave);

  std::atomic<const ICommandLines*> commandLines_ = nullptr;
  Guarded<State> state_;
};

}  // namespace kelozipto
