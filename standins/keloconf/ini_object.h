// An ini file as it was when it was last loaded. Names are compared without regard to case. One
// thread at a time uses an object.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "common/ref_counted.h"
#include "suite/conf_library_contract.h"

namespace kelozipto {

class IniObject final : public RefCounted<IIniFile> {
 public:
  HRESULT __stdcall Load(const wchar_t* path) override;
  DWORD __stdcall GetString(const wchar_t* section, const wchar_t* key, const wchar_t* fallback,
                            wchar_t* text, DWORD capacity) override;
  int __stdcall GetInt(const wchar_t* section, const wchar_t* key, int fallback) override;

 private:
  const std::wstring* Find(const wchar_t* section, const wchar_t* key) const;

  // By section and key, both in lower case.
  std::map<std::pair<std::wstring, std::wstring>, std::wstring> values_;
};

}  // namespace kelozipto
