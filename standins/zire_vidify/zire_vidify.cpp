// Stands in for the machine-identifier library. The identifier is the Windows installation's own
// GUID as 32 lower-case hex digits.

#include <windows.h>

#include <string>

#include "base/no_throw.h"
#include "base/registry.h"
#include "base/text.h"
#include "suite/machine_id.h"

namespace kelozipto {

extern "C" __declspec(dllexport) GetCIDWFunction GetCIDW;

void __stdcall GetCIDW(wchar_t* buffer, DWORD characters) {
  NoThrow([&] {
    const auto key = RegistryKey::Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography",
                                       KEY_READ | KEY_WOW64_64KEY);
    const std::wstring guid = key.ReadText(L"MachineGuid").value_or(L"");
    CopyToField({buffer, characters}, ToLower(ReplaceAll(guid, L"-", L"")));
  });
}

}  // namespace kelozipto
