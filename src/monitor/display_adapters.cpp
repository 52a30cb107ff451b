#include "monitor/display_adapters.h"

#include <windows.h>

#include <setupapi.h>

#include <optional>
#include <utility>

#include "base/handle.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr GUID kDisplayClass{
    0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

std::optional<std::wstring> ReadDeviceName(HDEVINFO devices, SP_DEVINFO_DATA& device) {
  for (const DWORD property : {SPDRP_FRIENDLYNAME, SPDRP_DEVICEDESC}) {
    wchar_t name[64]{};
    if (SetupDiGetDeviceRegistryPropertyW(devices, &device, property, nullptr,
                                          reinterpret_cast<BYTE*>(name), sizeof name, nullptr)) {
      return FieldText(name);
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::wstring> GetDisplayAdapterNames() {
  const Unique<HDEVINFO, SetupDiDestroyDeviceInfoList> devices{
      SetupDiGetClassDevsW(&kDisplayClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE)};
  std::vector<std::wstring> names;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; devices && SetupDiEnumDeviceInfo(devices.Get(), i, &device); ++i) {
    if (auto name = ReadDeviceName(devices.Get(), device)) names.push_back(std::move(*name));
  }
  return names;
}

}  // namespace kelozipto
