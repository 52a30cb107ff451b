// Decides how busy the library finds the processors, whatever else runs on the machine. A program
// that uses this links with --wrap=_ZN9kelozipto19QuerySystemCpuTimesEv, the name of
// QuerySystemCpuTimes. Any thread.
#pragma once

#include <windows.h>

namespace kelozipto::test {

// It is 0 at first.
void SetProcessorLoad(DWORD percent);

}  // namespace kelozipto::test
