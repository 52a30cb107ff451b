// Every running process that the engine has evaluated, with the rules that apply to it. Any thread
// may call in. One lock guards the table; records are copied in and out, and long work runs on the
// copies without it.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cloud/cloud.h"
#include "model/prompt_record.h"
#include "monitor/monitor.h"
#include "optimise/group_record.h"
#include "optimise/optimise.h"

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

  // Runs the record's rules and stores it. True when a rule had the process closed at once.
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
  const Engine& engine_;
};

}  // namespace kelozipto
