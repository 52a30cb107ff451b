// Work that any thread leaves for the window thread: questions for the cloud, and whatever is to be
// closed along with an item. One lock guards the queues; the pools have their own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/lock.h"
#include "base/record_pool.h"
#include "cloud/scan_item.h"
#include "model/cloud_request.h"
#include "model/process_info.h"
#include "model/service_record.h"
#include "optimise/optm_item.h"

namespace kelozipto {

template <class Record>
struct PendingQuery {
  Pooled<Record> record;
  CloudRequestInfo request;
};

struct WorkQueues {
  std::vector<PendingQuery<ProcessInfo>> processQueries;
  std::vector<PendingQuery<ServiceRecord>> serviceQueries;
  std::vector<ScanItemPtr> uninstallItems;
  std::vector<std::wstring> groupsToKill;
  std::vector<std::wstring> groupExtNames;
  std::vector<COptmProcess> programsToClose;
  std::vector<COptmService> servicesToStop;
  std::optional<Milliseconds> eventChannelRetry;  // The delay of the retry timer to arm.
  bool posted = false;  // A message that will drain the queues is on its way.
};

struct QueuedWork {
  CRecordPool<ProcessInfo> processPool;
  CServiceRecordPool servicePool;
  Guarded<WorkQueues> queues;
};

}  // namespace kelozipto
