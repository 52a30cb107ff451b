#include "keloconf/ini_object.h"

#include <cstdint>
#include <cwchar>

#include "base/files.h"
#include "base/ini_file.h"
#include "base/no_throw.h"
#include "base/numbers.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr std::uint64_t kMaxFileBytes = 16 * kMiB;

}  // namespace

HRESULT IniObject::Load(const wchar_t* path) {
  if (!path) return E_POINTER;
  return NoThrow(E_OUTOFMEMORY, [&]() -> HRESULT {
    values_.clear();
    if (!FileExists(path)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const IniFile file{path, kMaxFileBytes};
    if (!file.IsWithinLimit()) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    for (const auto& section : file.SectionNames()) {
      for (const auto& key : file.KeyNames(section)) {
        values_[{ToLower(section), ToLower(key)}] = file.ReadText(section, key);
      }
    }
    return S_OK;
  });
}

DWORD IniObject::GetString(const wchar_t* section, const wchar_t* key, const wchar_t* fallback,
                           wchar_t* text, DWORD capacity) {
  if (!text || capacity == 0) return 0;
  const std::wstring* const value = Find(section, key);
  CopyToField({text, capacity}, value ? *value : TextOrEmpty(fallback));
  return std::wcslen(text);
}

int IniObject::GetInt(const wchar_t* section, const wchar_t* key, int fallback) {
  const std::wstring* const value = Find(section, key);
  return value && !value->empty() ? ParseInt(*value) : fallback;
}

const std::wstring* IniObject::Find(const wchar_t* section, const wchar_t* key) const {
  return NoThrow(nullptr, [&] {
    const auto found = values_.find({ToLower(TextOrEmpty(section)), ToLower(TextOrEmpty(key))});
    return found == values_.end() ? nullptr : &found->second;
  });
}

}  // namespace kelozipto
