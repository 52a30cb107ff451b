// What the event service is told of an event: the event itself, and the state of the machine at the
// moment of sending. It opens processes and asks other components, so hold no lock.
#pragma once

#include <windows.h>

#include <string>

#include "cloud/event_requests.h"
#include "cloud/verdict_cache.h"
#include "monitor/monitor.h"

namespace kelozipto {

// As JSON.
std::string DescribeEvent(const EventRequestRecord& record, const IProcessTable& processes,
                          const CCloudVerdictCache& verdicts);

// The game mode that another process of the suite publishes; 0 when none does.
DWORD ReadGameModeMapping();

}  // namespace kelozipto
