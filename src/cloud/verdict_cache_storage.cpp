// When and how the verdict cache is loaded and saved. Several processes of the suite share its
// files.
#include "cloud/verdict_cache.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/no_throw.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/writer_mutex.h"
#include "cloud/verdict_merge.h"
#include "suite/xml_document.h"

namespace kelozipto {
namespace {

constexpr wchar_t kCacheFile[] = L"perfcld.dat";
constexpr wchar_t kBaseFile[] = L"perfbase.dat";
constexpr wchar_t kSoftIdFile[] = L"perfcld.sid";
constexpr wchar_t kWriterMutex[] = L"{5F53FCFE-7341-4cba-A499-9469BD460042}";

constexpr auto kSaveInterval = 30min;
constexpr std::size_t kTrimAboveEntries = 8000;
constexpr std::size_t kMaxFileBytes = 128 * kMiB;
constexpr std::size_t kMaxSoftIdFileBytes = CCloudVerdictCache::kMaxSoftIds * kSoftIdRecordBytes;
// What the stop's save waits in all for files that another process holds for a moment: well within
// the time that the stop gives the window thread.
constexpr int kLastSavePauses = 4;
constexpr auto kBusyFilePause = 250ms;

void StartFromBaseFile(const std::wstring& basePath, const std::wstring& cachePath) {
  // Not Commit, which would replace a file that another process has saved meanwhile.
  const FileReplacement copy{cachePath};
  const auto base = ReadWholeFile(basePath, kMaxFileBytes);
  if (base && WriteBufferToFile(copy.TemporaryPath(), *base)) {
    MoveFileW(copy.TemporaryPath().c_str(), cachePath.c_str());
  }
}

// How much an entry is worth keeping, in the order in which the trim lets entries go.
enum class Worth { kStale, kUnused, kUsed };

Worth WorthOf(const VerdictCacheEntry& entry, std::int64_t now, CacheLimits globalLimits) {
  if (entry.NeedsRefresh(now, globalLimits)) return Worth::kStale;
  return entry.queryCount == 0 ? Worth::kUnused : Worth::kUsed;
}

std::set<std::wstring_view> KeysOf(const CacheFileContent& content) {
  std::set<std::wstring_view> keys;
  for (const VerdictCacheEntry& entry : content.entries) keys.insert(entry.key);
  return keys;
}

void DropDescriptionsWithoutEntry(CacheFileContent& content) {
  const std::set<std::wstring_view> keys = KeysOf(content);
  std::erase_if(content.descriptions, [&](const auto& text) { return !keys.contains(text.first); });
}

// Leaves out the least useful entries of a large cache, and the texts that belong to no entry.
void TrimForSaving(CacheFileContent& content, CacheLimits globalLimits) {
  const auto dropBelow = [&](Worth worth) {
    if (content.entries.size() <= kTrimAboveEntries) return;
    std::erase_if(content.entries, [&](const VerdictCacheEntry& entry) {
      return WorthOf(entry, content.saveTime, globalLimits) < worth;
    });
  };
  dropBelow(Worth::kUnused);
  dropBelow(Worth::kUsed);
  DropDescriptionsWithoutEntry(content);
}

// However long the cloud's answers are, a save leaves a file that the next load reads, or that
// load would start empty and its save would replace every verdict. Whole answers go, in the order
// of the trim and within that the largest first: only outsized texts take a file past the limit,
// so this loses the fewest answers.
void FitIntoFile(CacheFileContent& content, CacheLimits globalLimits) {
  struct Answer {
    Worth worth = Worth::kStale;
    std::size_t bytes = 0;
  };
  std::map<std::wstring_view, Answer> answers;  // By key; one may have several entries.
  std::size_t fileBytes = kCacheFileHeaderBytes;
  for (const VerdictCacheEntry& entry : content.entries) {
    const auto [answer, isNew] = answers.try_emplace(entry.key);
    std::size_t bytes = EncodedEntryBytes(entry);
    if (const auto text = content.descriptions.find(entry.key);
        isNew && text != content.descriptions.end()) {
      bytes += EncodedDescriptionBytes(text->second);
    }
    answer->second.worth =
        std::max(answer->second.worth, WorthOf(entry, content.saveTime, globalLimits));
    answer->second.bytes += bytes;
    fileBytes += bytes;
  }

  if (fileBytes <= kMaxFileBytes) return;

  std::vector<std::pair<std::wstring_view, Answer>> order{answers.begin(), answers.end()};
  std::ranges::stable_sort(order, [](const auto& one, const auto& other) {
    return std::tie(one.second.worth, other.second.bytes) <
           std::tie(other.second.worth, one.second.bytes);
  });
  std::set<std::wstring, std::less<>> dropped;
  for (const auto& [key, answer] : order) {
    if (fileBytes <= kMaxFileBytes) break;
    fileBytes -= answer.bytes;
    dropped.emplace(key);
  }
  std::erase_if(content.entries,
                [&](const VerdictCacheEntry& entry) { return dropped.contains(entry.key); });
  DropDescriptionsWithoutEntry(content);
}

Bytes EncodeForSaving(CacheFileContent& content, CacheLimits globalLimits) {
  TrimForSaving(content, globalLimits);
  // Counted before it is encoded, so that an outsized file is never held in memory.
  FitIntoFile(content, globalLimits);
  return EncodeCacheFile(content);
}

// Only the ids of the entries that a save keeps are saved.
void DropIdsWithoutEntry(SoftIdMap& softIds, const CacheFileContent& content) {
  const std::set<std::wstring_view> keys = KeysOf(content);
  std::erase_if(softIds, [&](const auto& softId) { return !keys.contains(softId.second); });
}

void ClearReadOnly(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return;
  SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
}

bool IsRead(const FileContent& file) { return file.outcome == FileContent::Outcome::kRead; }
bool IsUnread(const FileContent& file) { return file.outcome == FileContent::Outcome::kUnreadable; }

// A file that is too large, or damaged, holds nothing worth keeping.
CacheFileContent CacheContentOf(const FileContent& file) {
  return IsRead(file) ? DecodeCacheFile(file.bytes) : CacheFileContent{};
}

SoftIdMap SoftIdsOf(const FileContent& file) {
  return IsRead(file) ? DecodeSoftIdFile(AsText(file.bytes)) : SoftIdMap{};
}

// No save comes after the stop's, so there a file that is busy is tried again a few times, within
// one span for the whole save. Other saves leave it to the next.
class BusyFileRetries {
 public:
  explicit BusyFileRetries(bool isLastSave) : pausesLeft_(isLastSave ? kLastSavePauses : 0) {}

  // Tries again after a pause while `isDone` refuses the result and the span lasts.
  auto Until(const auto& attempt, const auto& isDone) {
    auto result = attempt();
    for (; !isDone(result) && pausesLeft_ > 0; --pausesLeft_) {
      Pause(kBusyFilePause);
      result = attempt();
    }
    return result;
  }

 private:
  int pausesLeft_;
};

// The files as they are now, read under the writers' mutex.
struct FilesOnDisk {
  FileContent cacheFile;
  FileContent softIdFile;
};

// Nothing while the cache file cannot be read, since replacing it would lose what it holds.
std::optional<FilesOnDisk> ReadFilesOnDisk(const std::wstring& folder, BusyFileRetries& retries) {
  const auto isRead = [](const FileContent& file) { return !IsUnread(file); };
  FileContent cacheFile = retries.Until(
      [&] { return ReadFileContent(JoinPath(folder, kCacheFile), kMaxFileBytes); }, isRead);
  if (IsUnread(cacheFile)) return std::nullopt;
  FileContent softIdFile = retries.Until(
      [&] { return ReadFileContent(JoinPath(folder, kSoftIdFile), kMaxSoftIdFileBytes); }, isRead);
  return FilesOnDisk{std::move(cacheFile), std::move(softIdFile)};
}

struct SaveOutcome {
  bool isMerged = false;    // The cache file holds nothing that was removed.
  bool isComplete = false;  // Nothing is left for the next save.
};

// Joins ours with what the files hold now. A soft-id file that could not be read is not replaced.
SaveOutcome WriteCacheFiles(const std::wstring& folder, const FilesOnDisk& files,
                            CacheFileContent ours, SoftIdMap softIds, const RemovedKeys& removed,
                            CacheLimits globalLimits, BusyFileRetries& retries) {
  const std::wstring cachePath = JoinPath(folder, kCacheFile);
  const std::wstring softIdPath = JoinPath(folder, kSoftIdFile);
  const auto isTrue = [](bool isWritten) { return isWritten; };
  const std::int64_t now = ours.saveTime;
  CacheFileContent onDisk = CacheContentOf(files.cacheFile);
  const bool wereEntriesOnDisk = !onDisk.entries.empty();
  SoftIdMap softIdsOnDisk = SoftIdsOf(files.softIdFile);
  const bool wereSoftIdsOnDisk = !softIdsOnDisk.empty();
  CacheFileContent merged = MergeCacheFiles(std::move(ours), std::move(onDisk), removed, now);
  const Bytes cacheFileBytes = EncodeForSaving(merged, globalLimits);
  DropIdsWithoutEntry(softIds, merged);
  DropIdsWithoutEntry(softIdsOnDisk, merged);
  softIds = MergeSoftIds(std::move(softIds), softIdsOnDisk, CCloudVerdictCache::kMaxSoftIds);
  // Where entries or ids were, a file without any is written, or what was removed would come back
  // at the next load, in this process and in every other. Where none were, no file is made.
  const std::string softIdText = EncodeSoftIdFile(softIds);
  const bool isCacheFileNeeded = !merged.entries.empty() || wereEntriesOnDisk;
  const bool isSoftIdFileNeeded = !softIdText.empty() || wereSoftIdsOnDisk;

  ClearReadOnly(cachePath);
  if (isCacheFileNeeded &&
      !retries.Until([&] { return WriteBufferToFile(cachePath, cacheFileBytes); }, isTrue)) {
    return {};
  }
  const bool isSoftIdFileSaved =
      !IsUnread(files.softIdFile) &&
      (!isSoftIdFileNeeded ||
       retries.Until([&] { return WriteBufferToFile(softIdPath, softIdText); }, isTrue));
  return {.isMerged = true, .isComplete = isSoftIdFileSaved};
}

}  // namespace

void CCloudVerdictCache::LoadCacheFile() { LoadCacheFile(ModuleFolder(), IsTrayHost()); }

void CCloudVerdictCache::LoadCacheFile(const std::wstring& folder, bool isTrayHost) {
  // Now, so that the first rule does not load a library under the cache lock.
  EnsureConfHelper();

  const std::wstring path = JoinPath(folder, kCacheFile);
  if (!FileExists(path)) StartFromBaseFile(JoinPath(folder, kBaseFile), path);
  const FileContent file = ReadFileContent(path, kMaxFileBytes);
  CacheFileContent content = CacheContentOf(file);

  const bool isBaseFile = content.saveTime == kBaseFileTime;
  if (isBaseFile) {
    const std::int64_t now = UnixTime();
    for (VerdictCacheEntry& entry : content.entries) {
      entry.baseTime = now;
      entry.queryCount = 0;
    }
  }
  VerdictTable table;
  table.Load(std::move(content.entries), std::move(content.descriptions));

  const auto state = state_.Lock();
  state->table = std::move(table);
  state->folder = folder;
  state->isTrayHost = isTrayHost;
  state->changed = false;
  state->isCacheFileUnread = IsUnread(file);
  state->NoteCacheFileRead(file.outcome, isBaseFile);
  // Only a file that was read counts as saved; one read later may be saved at once.
  state->lastSave.reset();
  if (!state->changed && !state->isCacheFileUnread) state->lastSave = Tick::Now();
}

void CCloudVerdictCache::LoadSoftIdFile() {
  const std::wstring folder = state_.Lock()->folder;
  if (folder.empty()) return;
  const FileContent file = ReadFileContent(JoinPath(folder, kSoftIdFile), kMaxSoftIdFileBytes);
  const auto state = state_.Lock();
  state->isSoftIdFileUnread = IsUnread(file);
  if (IsRead(file)) state->softIds = SoftIdsOf(file);
}

void CCloudVerdictCache::MaybeSave(bool forced) {
  // A save reads the files anyway, so the stop does not read them twice. While the cache file is
  // still busy no save could replace it, so none is tried before the next minute.
  if (!forced && !ReadUnreadFiles()) return;
  if (forced || IsSaveDue()) SaveCacheFiles(forced);
}

bool CCloudVerdictCache::ReadUnreadFiles() {
  std::wstring folder;
  bool isCacheFileUnread = false;
  bool isSoftIdFileUnread = false;
  {
    const auto state = state_.Lock();
    folder = state->folder;
    isCacheFileUnread = state->isCacheFileUnread;
    isSoftIdFileUnread = state->isSoftIdFileUnread;
  }

  if (isCacheFileUnread) {
    const FileContent file = ReadFileContent(JoinPath(folder, kCacheFile), kMaxFileBytes);
    if (IsUnread(file)) return false;
    CacheFileContent onDisk = CacheContentOf(file);
    const bool isBaseFile = onDisk.saveTime == kBaseFileTime;
    const auto state = state_.Lock();
    CacheFileContent merged =
        MergeCacheFiles(state->Content(), std::move(onDisk), state->table.Removed(), UnixTime());
    state->table.Load(std::move(merged.entries), std::move(merged.descriptions));
    state->isCacheFileUnread = false;
    state->NoteCacheFileRead(file.outcome, isBaseFile);
  }
  if (isSoftIdFileUnread) {
    const FileContent file = ReadFileContent(JoinPath(folder, kSoftIdFile), kMaxSoftIdFileBytes);
    if (!IsUnread(file)) {
      const auto state = state_.Lock();
      state->softIds = MergeSoftIds(std::move(state->softIds), SoftIdsOf(file), kMaxSoftIds);
      state->isSoftIdFileUnread = false;
    }
  }
  return true;
}

bool CCloudVerdictCache::IsSaveDue() const {
  std::wstring folder;
  {
    const auto state = state_.Lock();
    if (!state->changed || !state->isTrayHost) return false;
    if (!state->lastSave || state->lastSave->Elapsed() > kSaveInterval) return true;
    folder = state->folder;
  }
  return !FileExists(JoinPath(folder, kCacheFile));
}

void CCloudVerdictCache::SaveCacheFiles(bool isLastSave) {
  const std::wstring folder = state_.Lock()->folder;
  if (folder.empty()) return;

  // Held from the reading of the files to their replacement, so that no other save of the suite
  // comes in between. Only the stop waits for it: the other saves come on the tick, which must not
  // wait for another process, and one that finds another host saving is tried again at the next
  // minute.
  const WriterMutex writers{kWriterMutex, isLastSave ? kWriterMutexWait : 0ms};
  if (!isLastSave && writers.IsBusy()) return;
  BusyFileRetries retries{isLastSave};
  // Read before anything is copied, so that a save that finds the file busy, or no memory to read
  // it, costs next to nothing and is tried again at the next minute.
  const std::optional<FilesOnDisk> files =
      NoThrow(std::optional<FilesOnDisk>{}, [&] { return ReadFilesOnDisk(folder, retries); });
  if (!files) return;

  CacheFileContent ours;
  SoftIdMap softIds;
  RemovedKeys removed;
  CacheLimits globalLimits;
  {
    const auto state = state_.Lock();
    ours = state->Content();
    softIds = state->softIds;
    removed = state->table.Removed();
    globalLimits = state->globalLimits;
    state->lastSave = Tick::Now();
    // Cleared with the copy, so that an answer that arrives during the save counts as unsaved.
    state->changed = false;
  }
  ours.saveTime = UnixTime();

  const SaveOutcome outcome = NoThrow(SaveOutcome{}, [&] {
    return WriteCacheFiles(folder, *files, std::move(ours), std::move(softIds), removed,
                           globalLimits, retries);
  });
  const auto state = state_.Lock();
  if (outcome.isMerged) state->table.ForgetRemoved(removed);
  // Any other failure waits for the next save's time, as a success does: each try merges, encodes
  // and writes the whole cache, in vain for as long as the file cannot be replaced.
  if (!outcome.isComplete) state->changed = true;
}

CacheFileContent CCloudVerdictCache::State::Content() const {
  CacheFileContent content;
  for (const auto& [key, answer] : table.Answers()) {
    content.entries.push_back(answer.entry);
    content.descriptions.emplace(key, answer.description);
  }
  return content;
}

void CCloudVerdictCache::State::NoteCacheFileRead(FileContent::Outcome outcome, bool isBaseFile) {
  // A file that is missing, or only the shipped set, is written at the next save.
  if (outcome == FileContent::Outcome::kMissing || isBaseFile) changed = true;
}

}  // namespace kelozipto
