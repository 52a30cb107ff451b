#include "base/library.h"

#include <windows.h>

#include <string_view>

#include "base/paths.h"

namespace kelozipto {
namespace {

bool IsFullPath(std::wstring_view path) {
  return path.starts_with(L"\\\\") || (!path.empty() && path.substr(1).starts_with(L":\\"));
}

}  // namespace

UniqueModule LoadLibraryByPath(const std::wstring& path) {
  const std::wstring canonical = CanonicalPath(path);
  if (!IsFullPath(canonical)) return {};
  return UniqueModule{LoadLibraryExW(canonical.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)};
}

HMODULE SystemLibrary(const wchar_t* fileName) {
  HMODULE loaded = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, fileName, &loaded)) return loaded;
  return LoadLibraryByPath(JoinPath(SystemFolder(), fileName)).Release();
}

}  // namespace kelozipto
