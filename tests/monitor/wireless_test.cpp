#include "monitor/wireless.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <doctest/doctest.h>

#include "base/text.h"
#include "monitor/network_apis.h"

namespace kelozipto::test {
namespace {

struct Adapter {
  DWORD type = IF_TYPE_ETHERNET_CSMACD;
  std::string description = "Ethernet";
};

// A query about an adapter of this type faults.
constexpr DWORD kFaultingType = 0;
constexpr DWORD kFirstIndex = 100;

// What the scripted calls below answer from.
struct Machine {
  std::vector<Adapter> adapters;
  DWORD wlanInterfaces = 0;
  int openWlanObjects = 0;
} machine;

DWORD WINAPI ListAdapters(IP_INTERFACE_INFO* info, ULONG* size) {
  const std::size_t count = machine.adapters.size();
  if (count == 0) return ERROR_NO_DATA;
  const ULONG needed = offsetof(IP_INTERFACE_INFO, Adapter) + count * sizeof(IP_ADAPTER_INDEX_MAP);
  if (std::exchange(*size, needed) < needed) return ERROR_INSUFFICIENT_BUFFER;
  info->NumAdapters = static_cast<LONG>(count);
  IP_ADAPTER_INDEX_MAP* adapters = info->Adapter;
  for (DWORD i = 0; i < count; ++i) adapters[i].Index = kFirstIndex + i;
  return NO_ERROR;
}

DWORD WINAPI DescribeAdapter(MIB_IFROW* row) {
  const Adapter& adapter = machine.adapters.at(row->dwIndex - kFirstIndex);
  if (adapter.type == kFaultingType) RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
  row->dwType = adapter.type;
  CopyToField({reinterpret_cast<char*>(row->bDescr), sizeof row->bDescr}, adapter.description);
  return NO_ERROR;
}

DWORD WINAPI OpenWlan(DWORD, void*, DWORD*, HANDLE* client) {
  *client = &++machine.openWlanObjects;
  return ERROR_SUCCESS;
}

DWORD WINAPI ListWlan(HANDLE, void*, WLAN_INTERFACE_INFO_LIST** list) {
  static WLAN_INTERFACE_INFO_LIST answer;
  answer.dwNumberOfItems = machine.wlanInterfaces;
  *list = &answer;
  ++machine.openWlanObjects;
  return ERROR_SUCCESS;
}

DWORD WINAPI CloseWlan(HANDLE, void*) { return --machine.openWlanObjects; }
void WINAPI FreeWlanList(void*) { --machine.openWlanObjects; }
DWORD WINAPI FailZeroConfig(wchar_t*, ZeroConfigInterfaces*) { return ERROR_SERVICE_NOT_ACTIVE; }

std::vector<Adapter> WirelessAfter(std::size_t wired) {
  std::vector<Adapter> adapters(wired);
  adapters.push_back({IF_TYPE_IEEE80211});
  return adapters;
}

TEST_CASE("the machine is wireless by its WLAN interfaces, else by its first 32 adapters") {
  const NetworkApis apis{WlanApi{OpenWlan, CloseWlan, ListWlan, FreeWlanList}, nullptr,
                         ListAdapters, DescribeAdapter};
  const struct {
    const char* name;
    Machine machine;
    bool wireless;
  } cases[] = {{"wired", {{Adapter{}}}, false},
               {"a WLAN interface", {{Adapter{}}, 1}, true},
               {"no table", {}, true},
               {"called WiFi", {{{}, {IF_TYPE_OTHER, "USB WiFi stick"}}}, true},
               {"called wireless", {{{IF_TYPE_OTHER, "WIRELESS"}}}, true},
               {"after a fault", {{{kFaultingType}, {IF_TYPE_IEEE80211}}}, true},
               {"the 32nd", {WirelessAfter(31)}, true},
               {"the 33rd", {WirelessAfter(32)}, false}};
  for (const auto& test : cases) {
    INFO(std::string{test.name});
    machine = test.machine;
    CHECK(IsWirelessConnected(apis) == test.wireless);
    CHECK(machine.openWlanObjects == 0);
  }

  machine = {{Adapter{}}};
  CHECK(IsWirelessConnected({std::nullopt, FailZeroConfig, ListAdapters, DescribeAdapter}));
  CHECK_NOTHROW(IsWirelessConnected());
}

}  // namespace
}  // namespace kelozipto::test
