// See kBlockingQueryLibrary. It lacks the two exports that ask the local cache.

#include <windows.h>

#include <memory>

#include "base/handle.h"
#include "suite/cloud_query_contract.h"
#include "support/bad_libraries/bad_libraries.h"

namespace kelozipto {

struct SmartCache {
  UniqueHandle file;
  UniqueHandle cancelled{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

extern "C" {

__declspec(dllexport) SmartCache* SmartCacheCreate(const SmartCacheParamBlock* parameters, DWORD*) {
  auto cache = std::make_unique<SmartCache>();
  cache->file.Reset(CreateFileW(parameters->cachePath, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  DWORD written = 0;
  WriteFile(cache->file.Get(), parameters, sizeof *parameters, &written, nullptr);
  return cache.release();
}

__declspec(dllexport) void SmartCacheClose(SmartCache* cache) { delete cache; }

__declspec(dllexport) int SmartNetQueryEx2(SmartCache* cache, SmartQueryRecord*, DWORD, DWORD,
                                           DWORD, const wchar_t*) {
  const UniqueHandle blocks{sample::OpenQueryBlocksEvent()};
  SetEvent(blocks.Get());
  WaitForSingleObject(cache->cancelled.Get(), INFINITE);
  return 0;
}

__declspec(dllexport) void SmartNetQueryCancel(SmartCache* cache) {
  if (cache) SetEvent(cache->cancelled.Get());
}

}  // extern "C"
}  // namespace kelozipto
