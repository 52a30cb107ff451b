// What the one-second tick remembers from one call to the next. It belongs to the window thread.
#pragma once

#include <cstdint>

#include "base/clock.h"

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

}  // namespace kelozipto
