// The system's calls that tell about wireless adapters, as tables of functions. Any thread.
#pragma once

#include <winsock2.h>

#include <windows.h>

#include <iphlpapi.h>
#include <wlanapi.h>

#include <optional>

namespace kelozipto {

// Native Wi-Fi, wlanapi.dll.
struct WlanApi {
  decltype(&WlanOpenHandle) openHandle = nullptr;
  decltype(&WlanCloseHandle) closeHandle = nullptr;
  decltype(&WlanEnumInterfaces) enumInterfaces = nullptr;
  decltype(&WlanFreeMemory) freeMemory = nullptr;
};

struct ZeroConfigInterfaces {
  DWORD count = 0;
  HLOCAL entries = nullptr;
};

// Wireless Zero Configuration, wzcsapi.dll, which early Windows XP has instead.
using WZCEnumInterfacesFn = DWORD WINAPI(wchar_t* server, ZeroConfigInterfaces* interfaces);

struct NetworkApis {
  // At most one of these two is there.
  std::optional<WlanApi> wlan;
  WZCEnumInterfacesFn* enumZeroConfigInterfaces = nullptr;

  decltype(&GetInterfaceInfo) getInterfaceInfo = GetInterfaceInfo;
  decltype(&GetIfEntry) getIfEntry = GetIfEntry;
};

// Loaded on first use.
const NetworkApis& SystemNetworkApis();

}  // namespace kelozipto
