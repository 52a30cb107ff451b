#include "support/processor_load.h"

#include <windows.h>

#include <cstdint>
#include <optional>

#include "base/clock.h"
#include "base/lock.h"
#include "base/system_processes.h"

namespace kelozipto::test {
namespace {

// Each reading finds that another second has passed.
struct ScriptedTimes {
  DWORD percent = 0;
  std::uint64_t idle = 0;
  std::uint64_t busy = 0;
};

Guarded<ScriptedTimes> scripted;

}  // namespace

void SetProcessorLoad(DWORD percent) { scripted.Lock()->percent = percent; }

extern "C" std::optional<SystemCpuTimes> __real__ZN9kelozipto19QuerySystemCpuTimesEv();

// The real call is still made, so that its cost counts.
extern "C" std::optional<SystemCpuTimes> __wrap__ZN9kelozipto19QuerySystemCpuTimesEv() {
  if (!__real__ZN9kelozipto19QuerySystemCpuTimesEv()) return std::nullopt;
  const auto times = scripted.Lock();
  const std::uint64_t busy = kFileTimeUnitsPerSecond * times->percent / 100;
  times->busy += busy;
  times->idle += kFileTimeUnitsPerSecond - busy;
  return SystemCpuTimes{
      .idleTime = times->idle, .kernelTime = times->idle, .userTime = times->busy};
}

}  // namespace kelozipto::test
