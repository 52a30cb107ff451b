// The cloud layer asks for verdicts and configuration, remembers the answers, and sends the
// library's reports. This header declares what it needs from the layers above it; the frame hands
// in the implementations. None is called while a lock of this layer is held.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "model/process_event.h"

namespace kelozipto {

class ICloudScanItem;

// Called on the cloud query worker for every answered item.
class IItemCallback {
 public:
  virtual void OnItemReply(const ICloudScanItem& item, std::wstring_view reply) = 0;

 protected:
  ~IItemCallback() = default;
};

// Called on the cloud query worker for every queued start or exit of a program.
class IProcessEventHandler {
 public:
  virtual void OnProcessEvent(const ProcessEventRecord& event) = 0;

 protected:
  ~IProcessEventHandler() = default;
};

// How much the engine is watching, in the form in which cloud queries report it.
struct WatchSummary {
  std::wstring cpuSummary;
  std::wstring countSummary;
};

class IWatchSummary {
 public:
  virtual WatchSummary GetWatchSummary() const = 0;

 protected:
  ~IWatchSummary() = default;
};

// The settings of the cloud configuration that belong to the layers above. Called on the task
// queue's thread, each only when the configuration carries its key.
class IEngineSettings {
 public:
  virtual void SetMulprocLimit(DWORD instances) = 0;
  virtual void SetResidueScansProcesses(bool on) = 0;
  virtual void SetResidueScansServices(bool on) = 0;
  virtual void LoadCleanConfig() = 0;

 protected:
  ~IEngineSettings() = default;
};

}  // namespace kelozipto
