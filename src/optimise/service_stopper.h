// Stops services on a thread of its own, one after the other, so that a slow service holds its
// caller up for three seconds at most. Any thread may ask. The lock guards the waiting requests;
// the Service Control Manager is called without it.
#pragma once

#include <windows.h>

#include <winsvc.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/event.h"
#include "base/lock.h"
#include "base/on_demand_worker.h"

namespace kelozipto {

// The names of the running services that need this one, in the order in which to stop them.
std::vector<std::wstring> ListActiveDependents(SC_HANDLE service);

class CServiceStopper {
 public:
  using DependentSource = std::function<std::vector<std::wstring>(SC_HANDLE service)>;

  CServiceStopper() : CServiceStopper(ListActiveDependents) {}
  explicit CServiceStopper(DependentSource listDependents);

  // Switches the service's failure actions off, and tells its dependents and then itself to stop.
  // Does not wait for them to reach the stopped state. Does nothing after Shutdown.
  void RequestStop(const std::wstring& serviceName);

  // Final. Releases the waiting callers and waits a bounded time for the thread.
  void Shutdown();

 private:
  struct ServiceStopRequest {
    std::wstring serviceName;
    Event done;
  };

  // Shared with the caller, who may give up before the request is handled.
  using RequestPtr = std::shared_ptr<const ServiceStopRequest>;

  void WorkerLoop();
  RequestPtr TakeRequest();
  void StopService(const std::wstring& serviceName) const;
  void StopDependentServices(SC_HANDLE manager, SC_HANDLE service) const;

  const DependentSource listDependents_;
  Guarded<std::deque<RequestPtr>> requests_;
  OnDemandWorker worker_;
};

}  // namespace kelozipto
