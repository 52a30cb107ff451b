#include "monitor/network_apis.h"

#include "base/files.h"
#include "base/library.h"
#include "base/paths.h"

namespace kelozipto {
namespace {

constexpr wchar_t kWlanLibrary[] = L"wlanapi.dll";

std::optional<WlanApi> LoadWlanApi() {
  const HMODULE library = SystemLibrary(kWlanLibrary);
  const WlanApi api{FindFunction<decltype(WlanOpenHandle)>(library, "WlanOpenHandle"),
                    FindFunction<decltype(WlanCloseHandle)>(library, "WlanCloseHandle"),
                    FindFunction<decltype(WlanEnumInterfaces)>(library, "WlanEnumInterfaces"),
                    FindFunction<decltype(WlanFreeMemory)>(library, "WlanFreeMemory")};
  if (!api.openHandle || !api.closeHandle || !api.enumInterfaces || !api.freeMemory) {
    return std::nullopt;
  }
  return api;
}

NetworkApis LoadWirelessApi() {
  NetworkApis apis;
  if (FileExists(JoinPath(SystemFolder(), kWlanLibrary))) {
    apis.wlan = LoadWlanApi();
  } else {
    apis.enumZeroConfigInterfaces =
        FindSystemFunction<WZCEnumInterfacesFn>(L"wzcsapi.dll", "WZCEnumInterfaces");
  }
  return apis;
}

}  // namespace

const NetworkApis& SystemNetworkApis() {
  static const NetworkApis apis = LoadWirelessApi();
  return apis;
}

}  // namespace kelozipto
