// What a test and the second hosts of the verdict cache tests agree on.
#pragma once

#include <windows.h>

#include <string>

namespace kelozipto {

// Set by the test when the host shall stop, and so save its cache.
inline std::wstring SaveNowEventName(DWORD pid) { return L"SaveNow" + std::to_wstring(pid); }

// Has the host hold up the library's stop where it finds the cache file held by another process.
inline constexpr wchar_t kAwaitHeldCacheFile[] = L"--await-held-cache-file";
// Set by the host, on that switch, when the library's open of the cache file meets the holder.
inline std::wstring CacheFileHeldEventName(DWORD pid) {
  return L"CacheFileHeld" + std::to_wstring(pid);
}
// Set by the test once it has let the file go; until then the library does not learn that the
// open failed.
inline std::wstring CacheFileFreedEventName(DWORD pid) {
  return L"CacheFileFreed" + std::to_wstring(pid);
}

}  // namespace kelozipto
