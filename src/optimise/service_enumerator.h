// Lists the running Win32 services and turns them into items, as the process scanner does for
// programs. Any thread. Only the connection to the Service Control Manager is kept, under a lock of
// its own; while there is none, no service is found.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "base/handle.h"
#include "base/lock.h"
#include "model/cloud_request.h"
#include "model/service_record.h"
#include "optimise/group_record.h"
#include "optimise/optimise.h"
#include "optimise/optm_item.h"
#include "optimise/scan_options.h"

namespace kelozipto {

class CServiceEnumerator {
 public:
  explicit CServiceEnumerator(const Engine& engine) : engine_(engine) {}

  // The services that have a rule, in the order of their names.
  std::vector<COptmService> ScanServices(const ScanOptions& options);

  // All services of one product, whatever their level. The name is compared without regard to case.
  std::vector<COptmService> ScanGroupServices(const std::wstring& groupName, CGroupInfoMap* groups);

  // Both put every running service into its host's entry of `records`, where there is one, and
  // queue their questions with the parameters of `request`. The first asks about services without
  // a fresh verdict; the second asks about every service and also updates the group table.
  void UpdateHostServices(GroupRecords& records, const CloudRequestInfo& request);
  void ScanUninstallHostServices(GroupRecords& records, const CloudRequestInfo& request);

  // Each running service's name with the id of its host process.
  std::map<std::wstring, DWORD> GetRunningServicePids();
  std::vector<std::wstring> GetServicesOfPid(DWORD pid);
  // 0 when the service is unknown or does not run.
  DWORD GetServicePid(const std::wstring& name);

  // The record of a service that cannot be read holds only the name.
  ServiceRecord FillServiceRecord(const std::wstring& name);

 private:
  // Null while it cannot be opened. Once open, it lasts as long as the enumerator.
  SC_HANDLE OpenServiceManager();

  const Engine& engine_;
  Guarded<UniqueServiceHandle> manager_;
};

// The records of the running services that the process hosts.
std::vector<ServiceRecord> CollectProcessServices(CServiceEnumerator& enumerator, DWORD pid);

}  // namespace kelozipto
