// A clock that stands still until it is advanced. It is the library's clock for as long as it
// lives, so create it before, and destroy it after, whatever has a thread that asks for the time.
#pragma once

#include <windows.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "base/clock.h"
#include "base/event.h"
#include "base/lock.h"

namespace kelozipto {

class TestClock final : public Clock {
 public:
  // The date starts as the real one, so that it fits the times of real files and processes.
  explicit TestClock(Tick start = Tick{1'000'000});
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;
  ~TestClock();

  // Steps to each timer that falls due, in order, and sends its WM_TIMER. Ends the waits whose
  // limit is passed; a wait also ends when its limit has passed in real time.
  void Advance(Milliseconds span);

  // Changes the date alone, as a user who sets the clock does.
  void SetUnixTime(std::int64_t seconds);

  // Blocks until some thread is in a wait with exactly this limit, so that Advance cannot come
  // before the wait that it is meant to end. False when none comes.
  [[nodiscard]] bool AwaitWaiter(Milliseconds limit) const;

  // Nothing when that timer does not run.
  std::optional<Milliseconds> TimerPeriod(HWND window, UINT_PTR id) const;

  // The tick count comes round to 0 every 49 days; the uptime goes on.
  DWORD TickCount() override;
  Milliseconds Uptime() override;
  std::uint64_t SystemFileTime() override;
  std::optional<std::size_t> WaitForAny(std::span<const HANDLE> handles,
                                        Milliseconds timeout) override;
  bool StartTimer(HWND window, UINT_PTR id, Milliseconds period) override;
  void StopTimer(HWND window, UINT_PTR id) override;

 private:
  using TimerKey = std::pair<HWND, UINT_PTR>;

  struct Timer {
    Milliseconds period;
    Milliseconds due;
  };

  struct Waiter {
    Milliseconds limit;
    Milliseconds due;
    Event expired;
  };

  // Moments are counted from the clock's creation.
  struct State {
    Milliseconds now{};
    std::uint64_t startFileTime = 0;
    std::map<TimerKey, Timer> timers;
    std::list<Waiter> waiters;
  };

  std::optional<TimerKey> StepTowards(Milliseconds end);

  const Tick start_;
  // Shared with the waits under way, which may outlive the clock.
  const std::shared_ptr<Guarded<State>> state_ = std::make_shared<Guarded<State>>();
  Clock* replaced_;
};

}  // namespace kelozipto
