// Holds the suite's network library. Any thread may call; the loader's own lock guards the one
// attempt to load. The process-wide loader is filled by LoadBaseLibraries.
#pragma once

#include <atomic>
#include <string>

#include "base/clock.h"
#include "base/handle.h"
#include "base/lock.h"
#include "suite/net_library_contract.h"

namespace kelozipto {

class CNetBaseLoader {
 public:
  static CNetBaseLoader& Instance();

  ~CNetBaseLoader();

  // The first answer stands for good, also when it is a failure.
  bool EnsureLoaded(const std::wstring& path);

  // Both block for at most `timeout`, and fail while the library is not loaded.
  bool DownloadToFile(const std::wstring& url, const std::wstring& path,
                      Milliseconds timeout) const;
  bool SendUrl(const std::wstring& url, Milliseconds timeout) const;

  // Null while the library is not loaded; otherwise all that net_transfer.h calls is there.
  const NetFunctionTable* Table() const { return table_; }

 private:
  struct Library {
    bool tried = false;
    UniqueModule module;
    NetFunctionTable table{};
  };

  static bool LoadLibraryAndInit(const std::wstring& path, Library& library);

  Guarded<Library> library_;
  std::atomic<const NetFunctionTable*> table_ = nullptr;
};

}  // namespace kelozipto
