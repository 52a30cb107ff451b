// Tells the cloud of processes and services whose image could not be identified. The scanners and
// the cloud query worker queue them, under a lock of its own; the window thread reports.
#pragma once

#include <vector>

#include "base/lock.h"
#include "model/process_event.h"
#include "model/process_info.h"
#include "model/service_record.h"

namespace kelozipto {

class CCloudQueryService;
class CCloudWhiteList;

class UnknownItems {
 public:
  UnknownItems(const CCloudWhiteList& whiteList, CCloudQueryService& queryService)
      : whiteList_(whiteList), queryService_(queryService) {}

  // Both leave out what the white list names.
  void QueueUnknownProcess(const ProcessInfo& process);
  void QueueUnknownService(const ServiceRecord& service);
  void QueueUnknownAdCallback(const ProcessEventRecord& event);

  // Reports the first six of each kind since the last report.
  void ReportUnknownItems();

 private:
  struct Queues {
    std::vector<ProcessEventRecord> events;
    std::vector<ServiceRecord> services;
    std::vector<ProcessInfo> processes;
  };

  const CCloudWhiteList& whiteList_;
  CCloudQueryService& queryService_;
  Guarded<Queues> queues_;
};

}  // namespace kelozipto
