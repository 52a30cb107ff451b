// Reads ini files through the suite's configuration library. A helper lives for one loading pass
// and belongs to one thread.
#pragma once

#include <map>
#include <string>

#include "base/com.h"
#include "suite/conf_library_contract.h"
#include "suite/helper_library.h"

namespace kelozipto {

class CIniHelper {
 public:
  // Reads the file, or reads it again. False when it or the library is missing.
  bool Load(const std::wstring& path);

  // Both answer `fallback` unless this very path has been loaded.
  std::wstring GetString(const std::wstring& section, const std::wstring& key,
                         const std::wstring& fallback, const std::wstring& path) const;
  int GetInt(const std::wstring& section, const std::wstring& key, int fallback,
             const std::wstring& path) const;

 private:
  IIniFile* FindCachedIni(const std::wstring& path) const;
  IIniFile* CreateIniObject(const std::wstring& path);

  // Declared first, so that it outlives its objects.
  CKeloPublicDLLHelper library_{CKeloPublicDLLHelper::InitLibs::kSkip};
  std::map<std::wstring, ComPtr<IIniFile>> files_;
};

}  // namespace kelozipto
