// When and how the verdict cache is loaded and saved. Several processes of the suite share its
// files.
#include "cloud/verdict_cache.h"

#include <cstddef>
#include <utility>

#include "base/files.h"
#include "base/handle.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/scope_exit.h"
#include "base/text.h"
#include "suite/xml_document.h"

namespace kelozipto {
namespace {

constexpr wchar_t kCacheFile[] = L"perfcld.dat";
constexpr wchar_t kBaseFile[] = L"perfbase.dat";
constexpr wchar_t kSoftIdFile[] = L"perfcld.sid";
constexpr wchar_t kWriterMutex[] = L"{5F53FCFE-7341-4cba-A499-9469BD460042}";

constexpr auto kSaveInterval = 30min;
constexpr auto kWriterMutexWait = 5s;
constexpr std::size_t kTrimAboveEntries = 8000;
constexpr std::size_t kMaxFileBytes = 128 * kMiB;

void StartFromBaseFile(const std::wstring& basePath, const std::wstring& cachePath) {
  // Not Commit, which would replace a file that another process has saved meanwhile.
  const FileReplacement copy{cachePath};
  const auto base = ReadWholeFile(basePath, kMaxFileBytes);
  if (base && WriteBufferToFile(copy.TemporaryPath(), *base)) {
    MoveFileW(copy.TemporaryPath().c_str(), cachePath.c_str());
  }
}

// Leaves out the least useful entries of a large cache, and whatever belongs to no entry.
void TrimForSaving(CacheFileContent& content, SoftIdMap& softIds, CacheLimits globalLimits) {
  if (content.entries.size() > kTrimAboveEntries) {
    std::erase_if(content.entries, [&](const VerdictCacheEntry& entry) {
      return entry.NeedsRefresh(content.saveTime, globalLimits).has_value();
    });
  }
  if (content.entries.size() > kTrimAboveEntries) {
    std::erase_if(content.entries,
                  [](const VerdictCacheEntry& entry) { return entry.queryCount == 0; });
  }
  std::set<std::wstring_view> keys;
  for (const VerdictCacheEntry& entry : content.entries) keys.insert(entry.key);
  std::erase_if(content.descriptions, [&](const auto& text) { return !keys.contains(text.first); });
  std::erase_if(softIds, [&](const auto& softId) { return !keys.contains(softId.second); });
}

void ClearReadOnly(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return;
  SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
}

bool WriteCacheFiles(const std::wstring& folder, ByteView cache, std::string_view softIds) {
  const std::wstring cachePath = JoinPath(folder, kCacheFile);
  ClearReadOnly(cachePath);

  // The mutex only keeps the two files of one writer together, so a stuck holder stops nobody.
  const UniqueHandle mutex{CreateMutexW(nullptr, FALSE, kWriterMutex)};
  const bool isOwner = mutex && WaitFor(mutex.Get(), kWriterMutexWait);
  const ScopeExit release{[&] {
    if (isOwner) ReleaseMutex(mutex.Get());
  }};

  if (!WriteBufferToFile(cachePath, cache)) return false;
  return softIds.empty() || WriteBufferToFile(JoinPath(folder, kSoftIdFile), softIds);
}

}  // namespace

void CCloudVerdictCache::LoadCacheFile() { LoadCacheFile(ModuleFolder(), IsTrayHost()); }

void CCloudVerdictCache::LoadCacheFile(const std::wstring& folder, bool isTrayHost) {
  // Now, so that the first rule does not load a library under the cache lock.
  EnsureConfHelper();

  const std::wstring path = JoinPath(folder, kCacheFile);
  if (!FileExists(path)) StartFromBaseFile(JoinPath(folder, kBaseFile), path);
  const auto file = ReadWholeFile(path, kMaxFileBytes);
  CacheFileContent content = file ? DecodeCacheFile(*file) : CacheFileContent{};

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
  const bool needsSaving = isBaseFile || !FileExists(path);

  const auto state = state_.Lock();
  state->table = std::move(table);
  state->folder = folder;
  state->isTrayHost = isTrayHost;
  state->changed = needsSaving;
  if (!needsSaving) state->lastSave = Tick::Now();
}

void CCloudVerdictCache::LoadSoftIdFile() {
  const std::wstring folder = state_.Lock()->folder;
  if (folder.empty()) return;
  const auto file = ReadWholeFile(JoinPath(folder, kSoftIdFile), kMaxFileBytes);
  if (file) state_.Lock()->softIds = DecodeSoftIdFile(AsText(*file));
}

void CCloudVerdictCache::MaybeSave(bool forced) {
  if (forced || IsSaveDue()) SaveCacheFiles();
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

void CCloudVerdictCache::SaveCacheFiles() {
  CacheFileContent content;
  content.saveTime = UnixTime();
  SoftIdMap softIds;
  CacheLimits globalLimits;
  std::wstring folder;
  {
    const auto state = state_.Lock();
    if (state->folder.empty()) return;
    for (const auto& [key, answer] : state->table.Answers()) {
      content.entries.push_back(answer.entry);
      content.descriptions.emplace(key, answer.description);
    }
    softIds = state->softIds;
    globalLimits = state->globalLimits;
    folder = state->folder;
    state->lastSave = Tick::Now();
    // Cleared with the copy, so that an answer that arrives during the save counts as unsaved.
    state->changed = false;
  }
  ScopeExit stillUnsaved{[this] { state_.Lock()->changed = true; }};

  TrimForSaving(content, softIds, globalLimits);
  if (content.entries.empty() ||
      WriteCacheFiles(folder, EncodeCacheFile(content), EncodeSoftIdFile(softIds))) {
    stillUnsaved.Dismiss();
  }
}

}  // namespace kelozipto
