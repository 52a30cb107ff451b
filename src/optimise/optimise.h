// The optimise layer decides what may be closed, and closes it. This header declares what it needs
// from the frame, and the Engine through which its parts reach each other and the layers below.
// The interfaces are called on any thread, and never while a lock of this layer is held.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "model/cloud_request.h"
#include "model/process_info.h"
#include "model/service_record.h"
#include "optimise/optm_item.h"

namespace kelozipto {

class BrowserNames;
class CBundleLog;
class CCloudQueryService;
class CCloudVerdictCache;
class CDiskIoMonitor;
class CGroupTable;
class CIconService;
class CLoadWatch;
class CNetFluxProvider;
class CNetmonNotifier;
class CProcCpuMonitor;
class CProcessScanner;
class CServiceEnumerator;
class CServiceStopper;
class CStartupItems;
class CWndResponseManager;
class GameMode;
class ICloudScanItem;
class IEventSink;
class UnknownItems;
struct PromptSupport;

// Work that is left to the manager's window thread.
class IWorkQueue {
 public:
  virtual void QueueProcessCloudQuery(const ProcessInfo& process,
                                      const CloudRequestInfo& request) = 0;
  virtual void QueueServiceCloudQuery(const ServiceRecord& service,
                                      const CloudRequestInfo& request) = 0;
  virtual void QueueUninstallItem(std::unique_ptr<ICloudScanItem> item) = 0;
  virtual void QueueGroupToKill(const std::wstring& groupName) = 0;
  virtual void QueueGroupExtNames(const std::wstring& names) = 0;

 protected:
  ~IWorkQueue() = default;
};

// What closing one item may entail beyond the item itself.
class IItemActions {
 public:
  virtual void PostKillRequest(const std::wstring& imagePath,
                               std::vector<ProcessIdentity> processes) = 0;
  virtual void KillGroupProcesses(const std::wstring& groupName) = 0;
  virtual void QueueGroupExtItems(const std::wstring& names) = 0;
  virtual void ChangeServiceType(const std::wstring& serviceName, int startType) = 0;

 protected:
  ~IItemActions() = default;
};

// What the host has been shown.
class IHostView {
 public:
  virtual bool IsInfoWindowRegistered() const = 0;

  // Copies of the items of the last scan.
  virtual std::optional<COptmProcess> FindScannedProcess(DWORD pid) const = 0;
  virtual std::optional<COptmService> FindScannedService(const std::wstring& name) const = 0;

 protected:
  ~IHostView() = default;
};

// Everything here outlives every part that holds the Engine.
struct Engine {
  CLoadWatch& loadWatch;
  CProcCpuMonitor& cpuMonitor;
  CDiskIoMonitor& diskIoMonitor;
  CNetFluxProvider& traffic;
  CWndResponseManager& windowResponse;
  GameMode& gameMode;
  const PromptSupport& promptSupport;

  CCloudVerdictCache& verdicts;
  CCloudQueryService& queries;
  CIconService& icons;
  UnknownItems& unknownItems;
  CNetmonNotifier& notifier;

  CGroupTable& groupTable;
  CProcessScanner& processScanner;
  CServiceEnumerator& serviceEnumerator;
  CServiceStopper& serviceStopper;
  CStartupItems& startupItems;
  CBundleLog& bundleLog;
  BrowserNames& browserNames;

  IEventSink& events;
  IWorkQueue& workQueue;
  IItemActions& actions;
  IHostView& hostView;
};

}  // namespace kelozipto
