#include "monitor/smart_records.h"

#include <windows.h>

#include <wbemcli.h>

#include <cstdint>
#include <utility>

#include "base/com.h"

namespace kelozipto {
namespace {

constexpr wchar_t kQuery[] =
    L"SELECT InstanceName, VendorSpecific FROM MSStorageDriver_ATAPISmartData";

constexpr std::size_t kTableHeaderBytes = 2;
constexpr std::size_t kAttributeBytes = 12;
constexpr std::size_t kRawValueOffset = 5;
constexpr std::uint8_t kPowerOnHoursId = 9;

// One property of a WMI object. Asked for as another type, or missing, it is empty.
class Property {
 public:
  Property(IWbemClassObject& object, const wchar_t* name) {
    VariantInit(&value_);
    object.Get(name, 0, &value_, nullptr, nullptr);
  }
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;
  ~Property() { VariantClear(&value_); }

  std::wstring Text() const {
    return value_.vt == VT_BSTR && value_.bstrVal ? value_.bstrVal : L"";
  }

  ByteView ByteArray() const {
    if (value_.vt != (VT_ARRAY | VT_UI1) || !value_.parray) return {};
    const SAFEARRAY& array = *value_.parray;
    return {static_cast<const std::uint8_t*>(array.pvData), array.rgsabound[0].cElements};
  }

 private:
  VARIANT value_;
};

// It can be set once in a process. What the host or an earlier call chose will do, since the proxy
// gets its own.
bool SetDefaultSecurity() {
  const HRESULT result =
      CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT,
                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  return SUCCEEDED(result) || result == RPC_E_TOO_LATE;
}

ComPtr<IWbemServices> ConnectToWmi() {
  ComPtr<IWbemLocator> locator;
  ComPtr<IWbemServices> services;
  const UniqueBstr path{SysAllocString(L"ROOT\\WMI")};
  if (FAILED(CoCreateInstance(__uuidof(WbemLocator), nullptr, CLSCTX_INPROC_SERVER,
                              __uuidof(IWbemLocator), locator.PutVoid())) ||
      FAILED(locator->ConnectServer(path.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                    services.Put())) ||
      FAILED(CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                               RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                               EOAC_NONE))) {
    return {};
  }
  return services;
}

std::vector<SmartRecord> CollectSmartRecords(IEnumWbemClassObject& results) {
  std::vector<SmartRecord> records;
  ComPtr<IWbemClassObject> disk;
  ULONG returned = 0;
  while (SUCCEEDED(results.Next(WBEM_INFINITE, 1, disk.Put(), &returned)) && returned == 1) {
    std::wstring name = Property{*disk, L"InstanceName"}.Text();
    const auto hours = FindPowerOnHours(Property{*disk, L"VendorSpecific"}.ByteArray());
    if (!name.empty() && hours) records.push_back({std::move(name), *hours});
  }
  return records;
}

}  // namespace

std::optional<DWORD> FindPowerOnHours(ByteView vendorSpecific) {
  ByteReader reader{vendorSpecific};
  if (!reader.Skip(kTableHeaderBytes)) return std::nullopt;
  while (const auto attribute = reader.ReadBytes(kAttributeBytes)) {
    if (attribute->front() != kPowerOnHoursId) continue;
    return ByteReader{attribute->subspan(kRawValueOffset)}.Read<WORD>();
  }
  return std::nullopt;
}

std::vector<SmartRecord> ReadSmartRecords() {
  const ComScope com{COINIT_MULTITHREADED};
  if (!com || !SetDefaultSecurity()) return {};
  const ComPtr<IWbemServices> services = ConnectToWmi();
  const UniqueBstr language{SysAllocString(L"WQL")};
  const UniqueBstr query{SysAllocString(kQuery)};
  ComPtr<IEnumWbemClassObject> results;
  if (!services || FAILED(services->ExecQuery(language.Get(), query.Get(),
                                              WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                              nullptr, results.Put()))) {
    return {};
  }
  return CollectSmartRecords(*results);
}

}  // namespace kelozipto
