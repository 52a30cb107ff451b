// The state of the provider: the sections in which this instance publishes its figures, and the
// requests of other processes that wait for them. It belongs to the window thread. The sections
// have no lock: a requester reads only after its event was set.
#pragma once

#include <deque>
#include <vector>

#include "base/handle.h"
#include "kelozipto/records.h"
#include "monitor/provider_client.h"
#include "monitor/requester_event.h"

namespace kelozipto {

using MinuteRecords = std::deque<PerfDataItemRecord>;  // One a minute, oldest first.
using Requesters = std::vector<RequesterEvent>;

struct Provider {
  // They are mapped only while they are written, so that they cost the host no address space.
  std::vector<UniqueHandle> sections;

  Requesters scanRequests;
  Requesters resourceRequests;
  Requesters networkRequests;
  std::vector<ItemCommand> itemCommands;

  MinuteRecords resourceRecords;
  MinuteRecords networkRecords;
};

}  // namespace kelozipto
