// Binds the suite's cloud query library so that a missing library, a missing export or a fault
// inside it is only a failed call. Any thread may call; the binding's lock is never held during a
// call into the library, so CancelQuery reaches a NetQuery that blocks.
//
// The library is never unloaded: it may run threads of its own, and ours may outlive the stop.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/lock.h"
#include "suite/cloud_query_contract.h"

namespace kelozipto {

// What the library knows of a file. A text that it did not mark as valid is empty.
struct FileFacts {
  std::wstring signer;
  std::wstring company;
  std::wstring description;
  std::wstring version;
  std::wstring internalName;
  std::wstring originalName;
  std::wstring productName;
  FileValue fileValue{};
};

// Query records side by side, as the library wants them, and the owner of all their texts.
// Belongs to one thread.
class SmartQueryArray {
 public:
  SmartQueryArray() = default;
  SmartQueryArray(const SmartQueryArray&) = delete;
  SmartQueryArray& operator=(const SmartQueryArray&) = delete;
  ~SmartQueryArray();

  // Appends a record and answers its index. An empty key is left unset.
  std::size_t Add(std::wstring_view key);
  std::size_t Size() const { return records_.size(); }

  std::wstring Key(std::size_t index) const;

  // The query text going in; the reply after a NetQuery that reached the library.
  void SetText(std::size_t index, std::wstring_view text);
  std::wstring Text(std::size_t index) const;

  // Takes the value unless the record has one already.
  void OfferFileValue(std::size_t index, const FileValue& value);

 private:
  friend class CCloudQueryLib;

  std::vector<SmartQueryRecord> records_;
};

class CCloudQueryLib {
 public:
  // Closes the cache, so no call may be under way.
  ~CCloudQueryLib();

  // False only for an empty path: a library that is missing shows in the calls below.
  bool Load(const std::wstring& path);

  // Closes a cache that is open, so no call may be under way.
  bool OpenCache(const std::wstring& cachePath);

  bool CacheQuery(SmartQueryArray& queries, std::size_t index);

  // Blocks until the `count` records from `first` on are answered, or until CancelQuery. After a
  // fault the records hold their keys and query texts again.
  bool NetQuery(SmartQueryArray& queries, std::size_t first, std::size_t count);

  // `wantedFacts` is made of kFileFactValue, kFileFactSigner and kFileFactVersion.
  std::optional<FileFacts> CacheQueryHips(std::wstring_view path, DWORD wantedFacts);

  void CancelQuery();

  // For the stop: later calls fail, and nothing is closed under a call that is still under way.
  void Forget();

 private:
  struct Binding {
    HMODULE module = nullptr;
    SmartCache* cache = nullptr;
    SmartNetQueryEx2Function* netQuery = nullptr;
    SmartCacheCreateFunction* cacheCreate = nullptr;
    SmartCacheCloseFunction* cacheClose = nullptr;
    SmartNetQueryCancelFunction* netQueryCancel = nullptr;
    SmartCacheQueryFunction* cacheQuery = nullptr;
    SmartCacheQueryHipsFunction* cacheQueryHips = nullptr;
  };

  Binding CurrentBinding() { return *binding_.Lock(); }
  void CloseCache();

  Guarded<Binding> binding_;
};

}  // namespace kelozipto
