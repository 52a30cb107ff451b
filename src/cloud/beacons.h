// Statistics beacons: short requests whose answer nobody reads. Any thread may report; tasks send
// them. Without a statistics endpoint they are dropped.
#pragma once

#include <string>
#include <string_view>

#include "base/task_queue.h"

namespace kelozipto {

enum class Requester { kHttpGetBuffer = 1, kLuckyBag = 2 };

// The program in front that an optimisation run spared. Only a digest of the name is sent.
void ReportStat955(CTaskQueue& tasks, std::wstring_view programName);

// The result code of a transfer that the host asked for.
void ReportStat1200(CTaskQueue& tasks, Requester requester, int resultCode);

// This module's version as "1%2c2%2c3%2c4".
std::wstring GetModuleVersionForUrl();

}  // namespace kelozipto
