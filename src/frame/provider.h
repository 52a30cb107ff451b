// The state of the provider: the sections in which this instance publishes its figures, and the
// requests of other processes that wait for them. It belongs to the window thread. The sections
// have no lock: a requester reads only after its event was set.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "base/handle.h"
#include "kelozipto/records.h"
#include "monitor/provider_client.h"
#include "monitor/requester_event.h"

namespace kelozipto {

using MinuteRecords = std::deque<PerfDataItemRecord>;  // One a minute, oldest first.
using Requesters = std::vector<RequesterEvent>;

struct Provider {
  // Any process can send requests, so each queue takes only so many. A request beyond them is
  // dropped, and its requester's wait runs out.
  static constexpr std::size_t kMaxRequesters = 64;  // Of each kind; a few processes ask.
  static constexpr std::size_t kMaxItemCommands = 256;
  static constexpr std::size_t kMaxBundleEvents = 64;
  static constexpr long kMaxUninstallScans = 4;  // Waiting or running; each takes two seconds.

  // They are mapped only while they are written, so that they cost the host no address space.
  std::vector<UniqueHandle> sections;

  Requesters scanRequests;
  Requesters resourceRequests;
  Requesters networkRequests;
  std::vector<ItemCommand> itemCommands;
  std::size_t bundleEventsPosted = 0;  // Not yet handled.
  // One share for each uninstall scan, which holds it until it is gone.
  std::shared_ptr<const void> uninstallScans = std::make_shared<char>();

  MinuteRecords resourceRecords;
  MinuteRecords networkRecords;
};

}  // namespace kelozipto
