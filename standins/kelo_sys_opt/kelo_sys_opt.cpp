// Stands in for the start-type library. The type is the service manager's own number:
// 2 automatic, 3 manual, 4 disabled.

#include <windows.h>

#include <winsvc.h>

#include "base/handle.h"
#include "base/text.h"
#include "suite/service_start_type.h"

// Outside the namespace, where the caller's side has the same name.
extern "C" __declspec(dllexport) kelozipto::ChangeServiceTypeByNameFunction ChangeServiceTypeByName;

void __stdcall ChangeServiceTypeByName(const wchar_t* serviceName, const wchar_t* startType) {
  using kelozipto::UniqueServiceHandle;
  const int type = kelozipto::ParseInt(kelozipto::TextOrEmpty(startType));
  if (type < SERVICE_AUTO_START || type > SERVICE_DISABLED) return;

  const UniqueServiceHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)};
  if (!manager) return;
  const UniqueServiceHandle service{
      OpenServiceW(manager.Get(), serviceName, SERVICE_CHANGE_CONFIG)};
  if (!service) return;
  ChangeServiceConfigW(service.Get(), SERVICE_NO_CHANGE, type, SERVICE_NO_CHANGE, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr);
}
