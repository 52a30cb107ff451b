// Samples the processes whose rules set resource thresholds, and closes or reports those that stay
// over them. It belongs to the window thread, and samples copies of the records without a lock.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>

#include "base/clock.h"
#include "optimise/anomaly_rules.h"
#include "optimise/optimise.h"
#include "optimise/record_store.h"

namespace kelozipto {

class AnomalyWatch {
 public:
  AnomalyWatch(const Engine& engine, GroupRecordStore& store) : engine_(engine), store_(store) {}

  // Every fourth second.
  void RunPass();

 private:
  using InstanceCounts = std::map<std::wstring, DWORD>;  // By image key, for one pass.

  DWORD ChooseKinds();
  DWORD Check(TrackedRecord& tracked, DWORD mask, bool gameMode, InstanceCounts& counts);
  AnomalySample Measure(Anomaly kind, const TrackedRecord& tracked, InstanceCounts& counts);

  const Engine& engine_;
  GroupRecordStore& store_;
  std::optional<Tick> lastWideCheckTick_;
  DWORD lastFiredMask_ = 0;
};

}  // namespace kelozipto
