// Turns the running programs into items: finds each one's rule, asks the cloud where that is
// missing or stale, and rates the program by it. The scans run on their caller's thread, several
// at once if need be; all that is kept between them is two atomic words.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "model/cloud_request.h"
#include "monitor/process_sampler.h"
#include "optimise/group_record.h"
#include "optimise/optimise.h"
#include "optimise/optm_item.h"
#include "optimise/scan_options.h"

namespace kelozipto {

class CProcessScanner {
 public:
  explicit CProcessScanner(const Engine& engine,
                           CProcessSampler::ListSource takeList = SystemProcessList::Take);

  // The programs that have a rule, those with the most memory first.
  std::vector<COptmProcess> ScanProcesses(const ScanOptions& options);

  // All programs of one product, whatever their level. The name is compared without regard to case.
  std::vector<COptmProcess> ScanGroupProcesses(const std::wstring& groupName,
                                               CGroupInfoMap* groups);

  // Both put a record for every running process into `records`, and queue their questions with
  // the parameters of `request`. The first asks about programs without a fresh verdict and
  // leaves the group table as it is; the second asks about every program and updates the table.
  void ScanHostProcesses(GroupRecords& records, const CloudRequestInfo& request);
  void ScanUninstallHostProcesses(GroupRecords& records, const CloudRequestInfo& request);

  void RefreshSystemState();

  // As of the last refresh.
  bool IsWireless() const { return wireless_; }
  LRESULT NetmonState() const { return netmonState_; }

 private:
  const Engine& engine_;
  CProcessSampler sampler_;
  std::atomic<LRESULT> netmonState_ = 0;
  std::atomic<bool> wireless_ = true;
};

}  // namespace kelozipto
