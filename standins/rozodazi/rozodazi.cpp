// Stands in for Rozodazi.dll. Its value is what Rozodazi.ini beside it says at the time of asking;
// without that line it has none:
//
//   [util]
//   value=16

#include <windows.h>

#include <string>

#include "base/ini_file.h"
#include "base/no_throw.h"
#include "base/paths.h"
#include "base/text.h"
#include "common/ref_counted.h"
#include "common/settings_file.h"
#include "suite/util_library_contract.h"

namespace kelozipto {
namespace {

class UtilValue final : public RefCounted<IUtilValue> {
 public:
  HRESULT __stdcall GetValue(DWORD* value) override {
    if (!value) return E_POINTER;
    return NoThrow(E_OUTOFMEMORY, [&] {
      const std::wstring text = StandInSettings(L"Rozodazi.ini").ReadText(L"util", L"value");
      if (text.empty()) return E_FAIL;
      *value = static_cast<DWORD>(ParseInt64(text));
      return S_OK;
    });
  }
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall CreateObject(const GUID& id, void** object) {
  return CreateObjectOf<UtilValue>(id, object);
}

}  // namespace kelozipto
