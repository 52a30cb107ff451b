// The state of the provider: the sections in which this instance publishes its figures, and the
// requests of other processes that wait for them. It belongs to the window thread.
#pragma once

#include <deque>

#include "kelozipto/records.h"

namespace kelozipto {

struct Provider {
  std::deque<PerfDataItemRecord> resourceRecords;  // One a minute, oldest first.
  std::deque<PerfDataItemRecord> networkRecords;
};

}  // namespace kelozipto
