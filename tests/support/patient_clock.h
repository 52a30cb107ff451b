// The system's clock, except that a wait with a limit gets all the time that a loaded machine may
// need. For tests in which everything that is waited for does come about. It is the library's
// clock for as long as it lives.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>

#include "base/clock.h"
#include "support/waiting.h"

namespace kelozipto::test {

class PatientClock final : public Clock {
 public:
  PatientClock() : replaced_(ReplaceClock(*this)) {}
  PatientClock(const PatientClock&) = delete;
  PatientClock& operator=(const PatientClock&) = delete;
  ~PatientClock() { ReplaceClock(replaced_); }

  std::optional<std::size_t> WaitForAny(std::span<const HANDLE> handles,
                                        Milliseconds timeout) override {
    const bool awaitsSomething = !handles.empty() && timeout > 0ms;
    return Clock::WaitForAny(handles, awaitsSomething ? std::max(timeout, kPatience) : timeout);
  }

 private:
  Clock& replaced_;
};

}  // namespace kelozipto::test
