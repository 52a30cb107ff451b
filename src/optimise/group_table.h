// Every running process that the engine has evaluated, with the rules that apply to it. Any thread
// may call in. Records are copied into and out of the store, whose lock guards them, and long work
// runs on the copies. No two locks of the table's members are ever held together.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "cloud/cloud.h"
#include "model/prompt_record.h"
#include "monitor/monitor.h"
#include "optimise/anomaly_watch.h"
#include "optimise/browser_watch.h"
#include "optimise/group_record.h"
#include "optimise/optimise.h"
#include "optimise/pending_work.h"
#include "optimise/record_store.h"
#include "optimise/usage_reports.h"

namespace kelozipto {

class CGroupTable final : public IProcessTable, public IWatchSummary {
 public:
  explicit CGroupTable(const Engine& engine);

  // The duties of the window thread.
  void Start();
  void Scan();  // Does nothing until the scan interval has passed.
  void FlushPendingWork();
  void RunAnomalyChecks();
  void ReportBrowserExit(bool force);
  void CloseHandles();

  // Each answers whether its flag was raised, and lowers it.
  bool TakePendingWorkFlag();
  bool TakeBrowserExitFlag();

  // Runs the record's rules and stores it. True when a rule had the process closed at once. A
  // record is ignored when its id has passed to another process that is in the table.
  bool EvaluateProcess(GroupRecord& record);
  void RemoveProcess(DWORD pid) override;

  // The record under this id, which may be that of an earlier process.
  std::optional<GroupRecord> GetGroupRecord(DWORD pid) const;
  // The record of this very process.
  std::optional<GroupRecord> GetGroupRecord(const ProcessIdentity& process) const;
  std::optional<COptmProcess> GetProcessItem(const ProcessIdentity& process) const;
  std::vector<GroupRecord> ListGroupRecords() const;
  DWORD CountProcessesByPath(const std::wstring& path) const;

  // The id of the Service Control Manager's process, or 0 while it is unknown.
  DWORD ServicesExePid() const;
  // Learns that id if it is still unknown and this is the process.
  void FindServicesExePid(const ProcessInfo& candidate);

  void StampDelayServicePid(DWORD pid);
  void StorePendingPrompt(const PromptRecord& prompt);
  void SetMulprocLimit(DWORD instances);

  std::wstring GetProcessCommandLine(DWORD pid) const override;
  std::map<DWORD, std::wstring> GetProcessPathMap() const override;
  std::optional<std::wstring> GetImagePath(DWORD pid) const override;
  CpuWatch GetCpuWatch() const override;
  void AskAboutBusyProcesses(const std::vector<BusyProcess>& processes) override;
  WatchSummary GetWatchSummary() const override;

 private:
  bool IsOutdated(const GroupRecord& record) const;
  std::wstring ImageKeyOf(const GroupRecord& record) const;
  bool IsBrowser(const std::wstring& imagePath) const;
  void ReportInstances(const GroupRecord& record, const std::wstring& imageKey);
  bool LookUpStartedServices(DWORD hostPid);

  const Engine& engine_;
  GroupRecordStore store_;
  AnomalyWatch anomalyWatch_{engine_, store_};
  UsageReports usageReports_{engine_};
  BrowserWatches browsers_;
  PendingWork pendingWork_;

  std::atomic<bool> browserExited_ = false;
  std::atomic<DWORD> servicesExePid_ = 0;
  std::atomic<DWORD> mulprocLimit_ = 0;  // 0 reports nothing.

  // The window thread's own.
  Milliseconds scanIntervalMs_ = 30min;
  std::optional<Tick> lastScanTick_;
};

}  // namespace kelozipto
