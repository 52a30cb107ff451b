// When and how the verdict cache is loaded and saved. Several processes of the suite share its
// files.
#include "cloud/verdict_cache.h"

#include <algorithm>
#include <cstddef>
#include <functional>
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
// A load keeps no more than a save's trim leaves, whatever the file holds.
constexpr std::size_t kMaxLoadedEntries = kTrimAboveEntries;
constexpr std::size_t kMaxFileBytes = 128 * kMiB;
constexpr std::size_t kReadPieceBytes = 64 * 1024;
// A save reads the cache file before it takes the writers' mutex, since a large file takes long to
// read, and again after that only when another writer has replaced it meanwhile. The last read
// comes under the mutex, so that a file that keeps changing cannot hold the save up.
constexpr int kCacheFileReads = 3;
// A read under the writers' mutex lets go of it after this long, which leaves the rest of the
// others' wait for the merging and the writing: a large file on a slow machine takes longer than
// the others wait. The save then takes the mutex again, and goes on only while the file is as it
// was read.
constexpr Milliseconds kMaxReadUnderMutex = kWriterMutexWait / 2;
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

// A file as a save or a load found it: another writer's replacement gives it another version.
struct FileVersion {
  FileContent::Outcome outcome = FileContent::Outcome::kMissing;
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  std::uint64_t writeTime = 0;
  std::uint64_t bytes = 0;

  bool operator==(const FileVersion&) const = default;
};

UniqueHandle OpenForReading(const std::wstring& path, FileVersion& version) {
  UniqueHandle file{CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
  BY_HANDLE_FILE_INFORMATION facts{};
  if (!file || !GetFileInformationByHandle(file.Get(), &facts)) {
    const DWORD error = GetLastError();
    const bool isMissing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    version = {isMissing ? FileContent::Outcome::kMissing : FileContent::Outcome::kUnreadable};
    return {};
  }
  const std::uint64_t bytes = std::uint64_t{facts.nFileSizeHigh} << 32 | facts.nFileSizeLow;
  version = {bytes > kMaxFileBytes ? FileContent::Outcome::kTooLarge : FileContent::Outcome::kRead,
             facts.dwVolumeSerialNumber,
             facts.nFileIndexHigh,
             facts.nFileIndexLow,
             ToUint64(facts.ftLastWriteTime),
             bytes};
  return file;
}

FileVersion VersionOf(const std::wstring& path) {
  FileVersion version;
  OpenForReading(path, version);
  return version;
}

struct CacheFileRead {
  FileVersion version;
  CacheFileContent content;  // Only of a file that was read.
};

// Within the bounds of a load, in pieces: neither the file nor what a load leaves of it is held
// whole. A file that is too large, or damaged, holds nothing worth keeping.
// `afterPiece` is called after each piece that was read.
CacheFileRead ReadCacheFile(const std::wstring& path, std::int64_t now,
                            const std::function<void()>& afterPiece = nullptr) {
  CacheFileRead read;
  const UniqueHandle file = OpenForReading(path, read.version);
  if (read.version.outcome != FileContent::Outcome::kRead) return read;

  BoundedCacheFileReader reader{{kMaxLoadedEntries, VerdictTable::kMaxPatterns, now}};
  Bytes piece(kReadPieceBytes);
  for (std::uint64_t left = read.version.bytes; left > 0;) {
    DWORD count = 0;
    // A region that another process has locked fails the read.
    if (!ReadFile(file.Get(), piece.data(), piece.size(), &count, nullptr)) {
      read.version.outcome = FileContent::Outcome::kUnreadable;
      return read;
    }
    if (count == 0) break;
    const std::size_t used = std::min<std::uint64_t>(count, left);
    left -= used;
    if (!reader.Feed(ByteView{piece}.first(used))) break;
    if (afterPiece) afterPiece();
  }
  read.content = reader.Take();
  return read;
}

bool IsUnread(const FileVersion& version) {
  return version.outcome == FileContent::Outcome::kUnreadable;
}

// How much an entry is worth keeping, in the order in which the trim lets entries go.
enum class Worth { kStale, kUnused, kUsed };

struct TrimRules {
  std::int64_t now = 0;
  CacheLimits globalLimits;
  // A new answer counts as used: a scan takes the rule of a running program through its group
  // record, without a lookup that would count. New are those that this instance stored since its
  // last save, whenever they are dated, and those that it has not met before: neither in the file
  // at its last load or save nor in its own table. Those came from another process since then,
  // which may have stored them long before its save, by a clock that need not agree with ours.
  std::set<std::wstring, std::less<>> unsavedKeys;
  AnswerStamps known;

  Worth WorthOf(const VerdictCacheEntry& entry) const {
    if (entry.NeedsRefresh(now, globalLimits)) return Worth::kStale;
    const bool isUsed =
        entry.queryCount > 0 || unsavedKeys.contains(entry.key) || !known.Contains(entry);
    return isUsed ? Worth::kUsed : Worth::kUnused;
  }
};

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
void TrimForSaving(CacheFileContent& content, const TrimRules& rules) {
  const auto dropBelow = [&](Worth worth) {
    if (content.entries.size() <= kTrimAboveEntries) return;
    std::erase_if(content.entries,
                  [&](const VerdictCacheEntry& entry) { return rules.WorthOf(entry) < worth; });
  };
  dropBelow(Worth::kUnused);
  dropBelow(Worth::kUsed);
  DropDescriptionsWithoutEntry(content);
}

// However long the cloud's answers are, a save leaves a file that the next load reads, or that
// load would start empty and its save would replace every verdict. Whole answers go, in the order
// of the trim and within that the largest first: only outsized texts take a file past the limit,
// so this loses the fewest answers.
void FitIntoFile(CacheFileContent& content, const TrimRules& rules) {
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
    answer->second.worth = std::max(answer->second.worth, rules.WorthOf(entry));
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

Bytes EncodeForSaving(CacheFileContent& content, const TrimRules& rules) {
  TrimForSaving(content, rules);
  // Counted before it is encoded, so that an outsized file is never held in memory.
  FitIntoFile(content, rules);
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

// The files as they are now.
struct FilesOnDisk {
  CacheFileRead cacheFile;
  FileContent softIdFile;
};

// Nothing while the cache file cannot be read, since replacing it would lose what it holds.
std::optional<CacheFileRead> ReadCacheFileOnDisk(const std::wstring& folder,
                                                 BusyFileRetries& retries,
                                                 const std::function<void()>& afterPiece) {
  CacheFileRead cacheFile = retries.Until(
      [&] { return ReadCacheFile(JoinPath(folder, kCacheFile), UnixTime(), afterPiece); },
      [](const CacheFileRead& file) { return !IsUnread(file.version); });
  if (IsUnread(cacheFile.version)) return std::nullopt;
  return cacheFile;
}

// Taken under the writers' mutex: the soft-id file is small.
FileContent ReadSoftIdFileOnDisk(const std::wstring& folder, BusyFileRetries& retries) {
  return retries.Until(
      [&] { return ReadFileContent(JoinPath(folder, kSoftIdFile), kMaxSoftIdFileBytes); },
      [](const FileContent& file) { return !IsUnread(file); });
}

struct SaveOutcome {
  bool isMerged = false;    // The cache file holds nothing that was removed.
  bool isComplete = false;  // Nothing is left for the next save.
  AnswerStamps met;         // What the file held and what it holds now, once merged.
};

// Joins ours with what the files hold now. A soft-id file that could not be read is not replaced.
SaveOutcome WriteCacheFiles(const std::wstring& folder, FilesOnDisk files, CacheFileContent ours,
                            SoftIdMap softIds, const RemovedKeys& removed, const TrimRules& rules,
                            BusyFileRetries& retries) {
  const std::wstring cachePath = JoinPath(folder, kCacheFile);
  const std::wstring softIdPath = JoinPath(folder, kSoftIdFile);
  const auto isTrue = [](bool isWritten) { return isWritten; };
  // No load could use them. The file's are left out as it is read.
  std::erase_if(ours.entries,
                [](const VerdictCacheEntry& entry) { return !MatchMapOf(entry).has_value(); });
  CacheFileContent& onDisk = files.cacheFile.content;
  const bool wereEntriesOnDisk = !onDisk.entries.empty();
  AnswerStamps met;
  met.Add(onDisk.entries);
  SoftIdMap softIdsOnDisk = SoftIdsOf(files.softIdFile);
  const bool wereSoftIdsOnDisk = !softIdsOnDisk.empty();
  CacheFileContent merged = MergeCacheFiles(std::move(ours), std::move(onDisk), removed, rules.now);
  // Only this instance's removals may empty a file: what a trim finds too little worth keeping
  // still answers lookups better than nothing.
  const bool isEmptiedByRemovals = merged.entries.empty();
  const Bytes cacheFileBytes = EncodeForSaving(merged, rules);
  if (merged.entries.empty() && !isEmptiedByRemovals) {
    return {.isMerged = false, .isComplete = true};
  }
  met.Add(merged.entries);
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
  return {.isMerged = true, .isComplete = isSoftIdFileSaved, .met = std::move(met)};
}

}  // namespace

void CCloudVerdictCache::LoadCacheFile() { LoadCacheFile(ModuleFolder(), IsTrayHost()); }

void CCloudVerdictCache::LoadCacheFile(const std::wstring& folder, bool isTrayHost) {
  // Now, so that the first rule does not load a library under the cache lock.
  EnsureConfHelper();

  const std::wstring path = JoinPath(folder, kCacheFile);
  if (!FileExists(path)) StartFromBaseFile(JoinPath(folder, kBaseFile), path);
  const std::int64_t now = UnixTime();
  CacheFileRead file = ReadCacheFile(path, now);
  CacheFileContent& content = file.content;

  const bool isBaseFile = content.saveTime == kBaseFileTime;
  if (isBaseFile) {
    for (VerdictCacheEntry& entry : content.entries) {
      entry.baseTime = now;
      entry.queryCount = 0;
    }
  }
  AnswerStamps met;
  met.Add(content.entries);
  VerdictTable table;
  table.Load(std::move(content.entries), std::move(content.descriptions));

  const auto state = state_.Lock();
  state->table = std::move(table);
  state->metInFile = std::move(met);
  state->folder = folder;
  state->isTrayHost = isTrayHost;
  state->changed = false;
  state->isCacheFileUnread = IsUnread(file.version);
  state->NoteCacheFileRead(file.version.outcome, isBaseFile);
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
    const std::int64_t now = UnixTime();
    CacheFileRead file = ReadCacheFile(JoinPath(folder, kCacheFile), now);
    if (IsUnread(file.version)) return false;
    const bool isBaseFile = file.content.saveTime == kBaseFileTime;
    const auto state = state_.Lock();
    state->metInFile.Add(file.content.entries);
    CacheFileContent merged =
        MergeCacheFiles(state->Content(), std::move(file.content), state->table.Removed(), now);
    state->table.Load(std::move(merged.entries), std::move(merged.descriptions));
    state->isCacheFileUnread = false;
    state->NoteCacheFileRead(file.version.outcome, isBaseFile);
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
  const std::wstring cachePath = JoinPath(folder, kCacheFile);

  // Held from the check that the cache file is still as it was read to the replacement of the
  // files, so that no other save of the suite comes in between; and no longer than that, since
  // the others wait for it only so long. Only the stop waits for it: the other saves come on the
  // tick, which must not wait for another process, and one that finds another host saving is
  // tried again at the next minute.
  // Nor does a save on the tick read the file while another host saves, or is stuck saving: the
  // file may be large, and its reading would be in vain.
  if (!isLastSave && WriterMutex{kWriterMutex, 0ms}.IsBusy()) return;
  std::optional<WriterMutex> writers;
  // The stop waits 5 s in all, however often the file changes under it: a holder that outlasted
  // one wait is stuck, and is not waited for again.
  Milliseconds writersWait = isLastSave ? kWriterMutexWait : 0ms;
  const auto takeWriters = [&] {
    const Tick start = Tick::Now();
    writers.emplace(kWriterMutex, writersWait);
    const Milliseconds waited = start.Elapsed();
    writersWait = writers->IsBusy() || waited >= writersWait ? 0ms : writersWait - waited;
    return isLastSave || !writers->IsBusy();
  };
  BusyFileRetries retries{isLastSave};
  // Read before anything is copied, so that a save that finds the file busy, or no memory to read
  // it, costs next to nothing and is tried again at the next minute.
  std::optional<CacheFileRead> cacheFile;
  for (int read = 1;; ++read) {
    const bool isLastRead = read == kCacheFileReads;
    if (isLastRead && !takeWriters()) return;
    const Tick readBegan = Tick::Now();
    const auto letGoWhenLong = [&] {
      if (writers && readBegan.Elapsed() > kMaxReadUnderMutex) writers.reset();
    };
    cacheFile = NoThrow(std::optional<CacheFileRead>{},
                        [&] { return ReadCacheFileOnDisk(folder, retries, letGoWhenLong); });
    if (!cacheFile) return;
    if (writers) break;
    if (!takeWriters()) return;
    if (VersionOf(cachePath) == cacheFile->version) break;
    writers.reset();
    // Replaced while the last read went on without the mutex: the next save's time comes.
    if (isLastRead) return;
  }
  std::optional<FilesOnDisk> files = NoThrow(std::optional<FilesOnDisk>{}, [&] {
    return std::optional<FilesOnDisk>{
        FilesOnDisk{std::move(*cacheFile), ReadSoftIdFileOnDisk(folder, retries)}};
  });
  if (!files) return;

  CacheFileContent ours;
  SoftIdMap softIds;
  RemovedKeys removed;
  TrimRules rules;
  std::uint64_t lastStore = 0;
  {
    const auto state = state_.Lock();
    ours = state->Content();
    softIds = state->softIds;
    removed = state->table.Removed();
    rules = {.globalLimits = state->globalLimits,
             .unsavedKeys = state->table.UnsavedKeys(),
             .known = state->metInFile};
    lastStore = state->table.LastStore();
    state->lastSave = Tick::Now();
    // Cleared with the copy, so that an answer that arrives during the save counts as unsaved.
    state->changed = false;
  }
  ours.saveTime = rules.now = UnixTime();
  rules.known.Add(ours.entries);

  SaveOutcome outcome = NoThrow(SaveOutcome{}, [&] {
    return WriteCacheFiles(folder, std::move(*files), std::move(ours), std::move(softIds), removed,
                           rules, retries);
  });
  const auto state = state_.Lock();
  if (outcome.isMerged) {
    state->table.ForgetRemoved(removed);
    state->table.NoteSaved(lastStore);
    state->metInFile = std::move(outcome.met);
  }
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
