#include "monitor/wireless.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>

#include "base/bytes.h"
#include "base/fault_guard.h"
#include "base/handle.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "monitor/network_apis.h"

namespace kelozipto {
namespace {

constexpr int kWindowsXpClass = 2;
constexpr std::size_t kMaxInterfaces = 32;

// Network drivers and filters of other makers run inside these calls, hence the guards.
constexpr DWORD kFaulted = ERROR_INVALID_FUNCTION;

bool IsWlanInterfacePresent(const WlanApi& wlan) {
  const DWORD clientVersion = GetOsVersionClass() == kWindowsXpClass ? 1 : 2;
  HANDLE client = nullptr;
  WLAN_INTERFACE_INFO_LIST* list = nullptr;
  const bool present = GuardedCall(false, [&] {
    DWORD agreedVersion = 0;
    return wlan.openHandle(clientVersion, nullptr, &agreedVersion, &client) == ERROR_SUCCESS &&
           wlan.enumInterfaces(client, nullptr, &list) == ERROR_SUCCESS &&
           list->dwNumberOfItems > 0;
  });
  if (list) wlan.freeMemory(list);
  if (client) wlan.closeHandle(client, nullptr);
  return present;
}

// The service's mere presence counts, whatever it lists.
bool IsZeroConfigPresent(WZCEnumInterfacesFn* enumInterfaces) {
  if (!enumInterfaces) return false;
  ZeroConfigInterfaces interfaces;
  RunGuarded([&] { enumInterfaces(nullptr, &interfaces); });
  const Unique<HLOCAL, LocalFree> entries{interfaces.entries};
  return true;
}

DWORD SafeGetInterfaceInfo(const NetworkApis& apis, Bytes& table, ULONG& size) {
  auto* info = reinterpret_cast<IP_INTERFACE_INFO*>(table.data());
  return GuardedCall(kFaulted, [&] { return apis.getInterfaceInfo(info, &size); });
}

bool IsWirelessAdapter(const NetworkApis& apis, DWORD index) {
  MIB_IFROW row{};
  row.dwIndex = index;
  if (GuardedCall(kFaulted, [&] { return apis.getIfEntry(&row); }) != NO_ERROR) return false;
  if (row.dwType == IF_TYPE_IEEE80211) return true;
  const std::string description = ToLower(FieldText(AsText(ByteView{row.bDescr})));
  return description.find("wireless") != description.npos ||
         description.find("wifi") != description.npos;
}

bool HasWirelessAdapter(const NetworkApis& apis) {
  Bytes table;
  ULONG size = 0;
  if (SafeGetInterfaceInfo(apis, table, size) != ERROR_INSUFFICIENT_BUFFER) return true;
  table.resize(size);
  if (SafeGetInterfaceInfo(apis, table, size) != NO_ERROR) return false;

  static_assert(offsetof(IP_INTERFACE_INFO, Adapter) == sizeof(ULONG));
  ByteReader reader{table};
  const std::size_t count = std::min<std::size_t>(reader.Read<ULONG>().value_or(0), kMaxInterfaces);
  for (std::size_t i = 0; i < count; ++i) {
    const auto adapter = reader.Read<IP_ADAPTER_INDEX_MAP>();
    if (adapter && IsWirelessAdapter(apis, adapter->Index)) return true;
  }
  return false;
}

}  // namespace

bool IsWirelessConnected() { return IsWirelessConnected(SystemNetworkApis()); }

bool IsWirelessConnected(const NetworkApis& apis) {
  return (apis.wlan && IsWlanInterfacePresent(*apis.wlan)) ||
         IsZeroConfigPresent(apis.enumZeroConfigInterfaces) || HasWirelessAdapter(apis);
}

}  // namespace kelozipto
