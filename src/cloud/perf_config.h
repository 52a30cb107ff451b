// The task that fetches the cloud's configuration and hands its values to the objects that they
// tune. It runs on the task queue's thread; each target looks after its own locking.
#pragma once

#include "cloud/cancellable_task.h"
#include "cloud/cloud.h"
#include "cloud/cloud_white_list.h"
#include "cloud/config_service.h"
#include "cloud/event_requests.h"
#include "cloud/hardware_upload.h"
#include "cloud/icon_service.h"
#include "cloud/verdict_cache.h"
#include "monitor/boot_records.h"
#include "monitor/cpu_monitor.h"
#include "monitor/load_figures.h"
#include "monitor/load_watch.h"
#include "monitor/window_response.h"

namespace kelozipto {

struct PerfConfig;

// All must outlive the queue's thread.
struct ConfigTargets {
  CLoadWatch& loadWatch;
  CProcCpuMonitor& cpuMonitor;
  LoadFigures& load;
  CWndResponseManager& windowResponse;
  BootReportSettings& bootReport;
  const CCloudWhiteList& whiteList;
  IEngineSettings& engine;
  CCloudVerdictCache& verdicts = CCloudVerdictCache::Instance();
  CIconService& icons = CIconService::Instance();
  CEventRequestQueue& eventRequests = CEventRequestQueue::Instance();
};

class CPerfCacheCfg final : public CancellableTask {
 public:
  explicit CPerfCacheCfg(const ConfigTargets& targets, QueryForm form = QueryForm::kQuery2)
      : targets_(targets), form_(form) {}

  void Run() override { QueryConfig(); }
  void Cancel() override;

  // What the configuration leaves out stays as it is.
  void Apply(const PerfConfig& config);

 private:
  void QueryConfig();

  const ConfigTargets targets_;
  const QueryForm form_;
  HardwareUpload hardwareUpload_;
};

}  // namespace kelozipto
