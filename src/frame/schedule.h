// What the one-second tick remembers from one call to the next, which belongs to the window thread;
// and the timers that are armed, which the window thread arms and checks under the gate's lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>

#include "base/clock.h"
#include "base/lock.h"

namespace kelozipto {

struct Schedule {
  std::uint64_t ticks = 0;  // Counts the current one.
  Tick lastConfigQuery = Tick::Now();
  Tick lastCpuActiveNotice;
  Tick lastHighCpuNotice;

  bool IsEvenTick() const { return ticks % 2 == 0; }
  bool IsFourthTick() const { return ticks % 4 == 0; }
  bool IsMinuteTick() const { return ticks % 60 == 59; }
  bool IsFiveMinuteTick() const { return ticks % 300 == 299; }

  // A machine that has just started is busy for reasons that pass, so its load is not judged.
  bool IsWarmedUp() const { return ticks > 900; }
};

// Anyone can post or send WM_TIMER with any id, as often as they like. A timer message acts only
// as the real timer's would: a one-shot timer once while it is armed, a periodic one at most once
// for each expiry, and neither kind sooner than half a period before its expiry. The system keeps
// a periodic timer's expiries on the grid of its arming, however late their messages are taken, so
// a late tick may be followed soon by the next one.
class TimerGate {
 public:
  enum class Kind { kOnce, kPeriodic };

  // Arming one that is armed starts its period anew, as SetTimer does.
  void Arm(UINT_PTR id, Milliseconds period, Kind kind);
  void Disarm(UINT_PTR id);

  // Whether a timer message with that id acts now. It disarms a one-shot timer that acts.
  bool Admit(UINT_PTR id);

 private:
  struct Timer {
    Milliseconds period;
    Kind kind;
    // The first expiry that no message has acted for yet, as a span from the last message that
    // acted (or the arming), which is never ahead of now.
    Tick last;
    Milliseconds due;
  };

  Guarded<std::map<UINT_PTR, Timer>> timers_;
};

}  // namespace kelozipto
