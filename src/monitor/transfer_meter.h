// The rates at which all processes together read and write, from their I/O counters. It needs no
// event trace. A meter has no lock.
#pragma once

#include <map>

#include "base/clock.h"
#include "base/process.h"
#include "monitor/disk_io_monitor.h"

namespace kelozipto {

class TransferMeter {
 public:
  using Counters = std::map<ProcessIdentity, IoCounts>;

  // Only a process that was in the reading before counts.
  void Add(Counters counters, Tick now);
  void Refresh();

  DiskRates Rates() const { return rates_; }

 private:
  Counters previous_;
  Tick previousAt_;
  DiskRates rates_;
};

}  // namespace kelozipto
