#include "optimise/service_stopper.h"

#include <windows.h>

#include <winsvc.h>

#include <iterator>
#include <span>
#include <utility>

#include "base/clock.h"
#include "base/handle.h"
#include "base/no_throw.h"

namespace kelozipto {
namespace {

constexpr auto kRequestWait = 3s;
constexpr auto kIdleLimit = 60s;
constexpr auto kShutdownWait = 5s;
constexpr DWORD kFailureResetSeconds = 86'400;

constexpr DWORD kStopAccess = SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG | SERVICE_QUERY_STATUS |
                              SERVICE_ENUMERATE_DEPENDENTS | SERVICE_STOP;

UniqueServiceHandle Open(SC_HANDLE manager, const std::wstring& name, DWORD access) {
  return UniqueServiceHandle{OpenServiceW(manager, name.c_str(), access)};
}

// Otherwise Windows would restart a service whose process is ended after the stop.
void SwitchFailureActionsOff(SC_HANDLE service) {
  SC_ACTION none[] = {{SC_ACTION_NONE, 0}, {SC_ACTION_NONE, 0}, {SC_ACTION_NONE, 0}};
  SERVICE_FAILURE_ACTIONSW actions{kFailureResetSeconds, nullptr, nullptr, std::size(none), none};
  ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions);
}

bool NeedsStopping(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof status, &needed) &&
         status.dwCurrentState != SERVICE_STOPPED && status.dwCurrentState != SERVICE_STOP_PENDING;
}

bool SendStop(SC_HANDLE service) {
  SERVICE_STATUS status{};
  return ControlService(service, SERVICE_CONTROL_STOP, &status) != FALSE;
}

}  // namespace

std::vector<std::wstring> ListActiveDependents(SC_HANDLE service) {
  DWORD bytes = 0;
  DWORD count = 0;
  if (EnumDependentServicesW(service, SERVICE_ACTIVE, nullptr, 0, &bytes, &count) ||
      GetLastError() != ERROR_MORE_DATA) {
    return {};
  }
  // The names follow the entries in the same buffer.
  std::vector<ENUM_SERVICE_STATUSW> buffer(bytes / sizeof(ENUM_SERVICE_STATUSW) + 1);
  if (!EnumDependentServicesW(service, SERVICE_ACTIVE, buffer.data(), bytes, &bytes, &count)) {
    return {};
  }
  std::vector<std::wstring> names;
  for (const auto& entry : std::span{buffer}.first(count)) names.emplace_back(entry.lpServiceName);
  return names;
}

CServiceStopper::CServiceStopper(DependentSource listDependents)
    : listDependents_(std::move(listDependents)), worker_(kIdleLimit, [this] { WorkerLoop(); }) {}

void CServiceStopper::RequestStop(const std::wstring& serviceName) {
  const Event& stop = worker_.StopEvent();
  if (stop.IsSet()) return;
  const auto request = std::make_shared<ServiceStopRequest>(serviceName, Event{});
  requests_.Lock()->push_back(request);
  if (worker_.Wake()) WaitForAny({stop.Handle(), request->done.Handle()}, kRequestWait);
}

void CServiceStopper::Shutdown() {
  worker_.Stop(kShutdownWait);
  requests_.Lock()->clear();
}

void CServiceStopper::WorkerLoop() {
  while (const RequestPtr request = TakeRequest()) {
    NoThrow([&] { StopService(request->serviceName); });
    request->done.Set();
  }
}

CServiceStopper::RequestPtr CServiceStopper::TakeRequest() {
  const auto requests = requests_.Lock();
  if (requests->empty() || worker_.StopEvent().IsSet()) return nullptr;
  RequestPtr request = std::move(requests->front());
  requests->pop_front();
  return request;
}

void CServiceStopper::StopService(const std::wstring& serviceName) const {
  const UniqueServiceHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
  if (!manager) return;
  const UniqueServiceHandle service = Open(manager.Get(), serviceName, kStopAccess);
  if (!service) return;
  SwitchFailureActionsOff(service.Get());
  if (!NeedsStopping(service.Get())) return;
  StopDependentServices(manager.Get(), service.Get());
  SendStop(service.Get());
}

void CServiceStopper::StopDependentServices(SC_HANDLE manager, SC_HANDLE service) const {
  for (const std::wstring& name : listDependents_(service)) {
    if (worker_.StopEvent().IsSet()) return;
    UniqueServiceHandle dependent = Open(manager, name, SERVICE_ALL_ACCESS);
    if (!dependent) dependent = Open(manager, name, kStopAccess);
    if (!dependent) return;
    SwitchFailureActionsOff(dependent.Get());
    if (!SendStop(dependent.Get())) return;
  }
}

}  // namespace kelozipto
