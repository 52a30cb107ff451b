#include "support/processor_load.h"

#include <windows.h>

#include <cstdint>

#include "base/clock.h"
#include "base/lock.h"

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

extern "C" BOOL WINAPI __real_GetSystemTimes(FILETIME* idle, FILETIME* kernel, FILETIME* user);

// The real call is still made, so that its cost counts.
extern "C" BOOL WINAPI __wrap_GetSystemTimes(FILETIME* idle, FILETIME* kernel, FILETIME* user) {
  if (!__real_GetSystemTimes(idle, kernel, user)) return FALSE;
  const auto times = scripted.Lock();
  const std::uint64_t busy = kFileTimeUnitsPerSecond * times->percent / 100;
  times->busy += busy;
  times->idle += kFileTimeUnitsPerSecond - busy;
  *idle = *kernel = ToFileTime(times->idle);
  *user = ToFileTime(times->busy);
  return TRUE;
}

}  // namespace kelozipto::test
