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
  // A plain load, since a sibling may import a library that lies beside the host program.
  return UniqueModule{LoadLibraryW(canonical.c_str())};
}

HMODULE SystemLibrary(const wchar_t* fileName) {
  HMODULE loaded = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, fileName, &loaded)) return loaded;
  const std::wstring path = JoinPath(SystemFolder(), fileName);
  if (!IsFullPath(path)) return nullptr;
  // Its own imports, too, are to come from the system folder.
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace kelozipto
