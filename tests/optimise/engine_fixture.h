// A whole engine for the tests of this layer: real monitors, caches and parts, none of them
// started, and a frame that only notes what it is asked. For the test's own thread.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "cloud/cloud_white_list.h"
#include "cloud/icon_service.h"
#include "cloud/netmon_notifier.h"
#include "cloud/query_service.h"
#include "cloud/scan_item.h"
#include "cloud/unknown_items.h"
#include "cloud/verdict_cache.h"
#include "monitor/cpu_monitor.h"
#include "monitor/disk_io_monitor.h"
#include "monitor/game_mode.h"
#include "monitor/load_watch.h"
#include "monitor/window_response.h"
#include "optimise/browser_names.h"
#include "optimise/bundle_log.h"
#include "optimise/group_table.h"
#include "optimise/optimise.h"
#include "optimise/process_scanner.h"
#include "optimise/service_enumerator.h"
#include "optimise/service_stopper.h"
#include "optimise/startup_items.h"
#include "suite/base_library.h"
#include "suite/net_flux.h"
#include "suite/suite_versions.h"
#include "support/waiting.h"

namespace kelozipto::test {

struct RecordingFrame final : IEventSink, IWorkQueue, IItemActions, IHostView {
  struct KillRequest {
    std::wstring imagePath;
    std::vector<ProcessIdentity> processes;
  };

  void PublishEvent(SuiteEvent event) override { events.push_back(std::move(event)); }

  void QueueProcessCloudQuery(const ProcessInfo& process,
                              const CloudRequestInfo& request) override {
    processQueries.emplace_back(process, request);
  }
  void QueueServiceCloudQuery(const ServiceRecord& service,
                              const CloudRequestInfo& request) override {
    serviceQueries.emplace_back(service, request);
  }
  void QueueUninstallItem(std::unique_ptr<ICloudScanItem> item) override {
    if (onUninstallItem) onUninstallItem();
    uninstallItems.push_back(std::move(item));
  }
  void QueueGroupToKill(const std::wstring& groupName) override {
    queuedGroups.push_back(groupName);
  }
  void QueueGroupExtNames(const std::wstring& names) override { queuedExtNames.push_back(names); }

  void PostKillRequest(const std::wstring& imagePath,
                       std::vector<ProcessIdentity> processes) override {
    killRequests.push_back({imagePath, std::move(processes)});
  }
  void KillGroupProcesses(const std::wstring& groupName) override {
    killedGroups.push_back(groupName);
  }
  void QueueGroupExtItems(const std::wstring& names) override { extItems.push_back(names); }
  void ChangeServiceType(const std::wstring& serviceName, int startType) override {
    startTypes.emplace_back(serviceName, startType);
  }

  bool IsInfoWindowRegistered() const override { return infoWindowRegistered; }
  std::optional<COptmProcess> FindScannedProcess(DWORD pid) const override {
    if (!scannedProcesses.contains(pid)) return std::nullopt;
    return scannedProcesses.at(pid);
  }
  std::optional<COptmService> FindScannedService(const std::wstring& name) const override {
    if (!scannedServices.contains(name)) return std::nullopt;
    return scannedServices.at(name);
  }

  // What it was asked, in order.
  std::vector<SuiteEvent> events;
  std::vector<std::pair<ProcessInfo, CloudRequestInfo>> processQueries;
  std::vector<std::pair<ServiceRecord, CloudRequestInfo>> serviceQueries;
  std::vector<ScanItemPtr> uninstallItems;
  std::vector<std::wstring> queuedGroups;
  std::vector<std::wstring> queuedExtNames;
  std::vector<KillRequest> killRequests;
  std::vector<std::wstring> killedGroups;
  std::vector<std::wstring> extItems;
  std::vector<std::pair<std::wstring, int>> startTypes;

  // What it answers.
  std::function<void()> onUninstallItem;  // On the caller's thread, with the item in hand.
  bool infoWindowRegistered = false;
  std::map<DWORD, COptmProcess> scannedProcesses;
  std::map<std::wstring, COptmService> scannedServices;
};

// The cloud's answer, as in RuleReply(L"name='Tool' adv='3'", L"<POP label='ads'/>").
inline std::wstring RuleReply(const std::wstring& attributes, const std::wstring& blocks = {}) {
  return L"<reply><js " + attributes + L"><rule>" + blocks + L"</rule></js></reply>";
}

struct EngineFixture {
  EngineFixture() {
    LoadBaseLibraries();
    verdicts.SetCommandLines(&groupTable);
  }

  // Both put a rule into the verdict cache, as if the cloud had answered, and give it.
  RulePtr RateProgram(const std::wstring& path, const std::wstring& attributes,
                      const std::wstring& blocks = {}) {
    CProcessScanItem item{0};
    item.SetPePath(path);
    return Ingest(item, RuleReply(attributes, blocks));
  }
  RulePtr RateService(const std::wstring& name, const std::wstring& path,
                      const std::wstring& attributes, const std::wstring& blocks = {}) {
    CServiceScanItem item{0};
    item.SetPePath(path);
    item.SetServiceName(name);
    return Ingest(item, RuleReply(attributes, blocks));
  }

  RulePtr Ingest(const ICloudScanItem& item, const std::wstring& reply) {
    RulePtr rule = verdicts.GetRule(verdicts.IngestCloudReply(item, reply));
    Require(rule != nullptr, "store a rule");
    return rule;
  }

  RecordingFrame frame;

  // The parts refer to each other in circles; their constructors only store the references.
  const Engine engine{
      loadWatch,      cpuMonitor,    diskIoMonitor, traffic,        windowResponse,
      gameMode,       promptSupport, verdicts,      queries,        icons,
      unknownItems,   notifier,      groupTable,    processScanner, serviceEnumerator,
      serviceStopper, startupItems,  bundleLog,     browserNames,   frame,
      frame,          frame,         frame};

  PromptSupport promptSupport;

  CCloudVerdictCache verdicts;
  CCloudQueryService queries;
  CIconService icons;
  CCloudWhiteList cloudWhiteList;
  UnknownItems unknownItems{cloudWhiteList, queries};
  CNetmonNotifier notifier;

  CGroupTable groupTable{engine};
  CProcessScanner processScanner{engine};
  CServiceEnumerator serviceEnumerator{engine};
  CServiceStopper serviceStopper;

  CLoadWatch loadWatch;
  CProcCpuMonitor cpuMonitor{loadWatch, groupTable, frame};
  CDiskIoMonitor diskIoMonitor{loadWatch};
  CNetFluxProvider traffic{MakeModulePath(L"Kelonetctrl.dll")};
  CWndResponseManager windowResponse{loadWatch};
  GameMode gameMode;

  CStartupItems startupItems{loadWatch};
  CBundleLog bundleLog{loadWatch};
  BrowserNames browserNames;
};

}  // namespace kelozipto::test
