// Moves the built library's clock on in a host's process, as a day or an hour would, while
// everything else there keeps the system's time. The host has the library read the time through
// calls that add an offset, which lies in a section named after the host's process, so that the
// test can move it on from its own. The window timers still tick in real time: a tick that the
// test sends after it has moved the clock on by a second acts as the real one would. Any thread.
#pragma once

#include <windows.h>

#include <optional>

#include "base/clock.h"
#include "base/shared_section.h"

namespace kelozipto::test {

// In the host, once the library is loaded: from now on it reads the tick count and the date
// through this process's offset, which starts at 0. False when it cannot.
bool ShiftClockOf(HMODULE library);

// In the test: the offset of that host's library, once the host has shifted its clock.
class ClockShift {
 public:
  explicit ClockShift(DWORD hostPid);

  // For a test that is itself the library's host.
  static ClockShift Of(HMODULE library);

  // Up to 49 days in all.
  void Advance(Milliseconds span) const;

  // Moves the clock on by a second before each tick that it sends, as the system would.
  void PassSeconds(HWND manager, int seconds) const;

 private:
  std::optional<SharedSection> section_;  // A LONG: the offset in milliseconds.
};

}  // namespace kelozipto::test
