// Describes the machine's processor, memory and disks to the cloud. Any thread.
#pragma once

#include <string>

namespace kelozipto {

// "js.cpuname:...||js.cpufreq:...". Runs a console tool and a WMI query, so it takes seconds.
std::wstring BuildHardwareProfile();

}  // namespace kelozipto
