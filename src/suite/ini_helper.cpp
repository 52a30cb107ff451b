#include "suite/ini_helper.h"

#include <utility>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr DWORD kMaxValueCharacters = 32768;

}  // namespace

bool CIniHelper::Load(const std::wstring& path) {
  IIniFile* file = FindCachedIni(path);
  if (file) return SUCCEEDED(file->Load(path.c_str()));
  file = CreateIniObject(path);
  return file && file->Load(path.c_str()) == S_OK;
}

std::wstring CIniHelper::GetString(const std::wstring& section, const std::wstring& key,
                                   const std::wstring& fallback, const std::wstring& path) const {
  IIniFile* const file = FindCachedIni(path);
  if (!file) return fallback;
  std::vector<wchar_t> text(kMaxValueCharacters);
  file->GetString(section.c_str(), key.c_str(), fallback.c_str(), text.data(), text.size());
  return FieldText(text);
}

int CIniHelper::GetInt(const std::wstring& section, const std::wstring& key, int fallback,
                       const std::wstring& path) const {
  IIniFile* const file = FindCachedIni(path);
  return file ? file->GetInt(section.c_str(), key.c_str(), fallback) : fallback;
}

IIniFile* CIniHelper::FindCachedIni(const std::wstring& path) const {
  const auto found = files_.find(path);
  return found == files_.end() ? nullptr : found->second.Get();
}

IIniFile* CIniHelper::CreateIniObject(const std::wstring& path) {
  if (!FileExists(path)) return nullptr;
  library_.EnsureLoaded(MakeSuitePath(kConfLibraryFile));
  auto file = library_.CreateObject<IIniFile>();
  if (!file) return nullptr;
  return files_.emplace(path, std::move(file)).first->second.Get();
}

}  // namespace kelozipto
