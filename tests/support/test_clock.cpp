#include "support/test_clock.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "base/scope_exit.h"

namespace kelozipto {
namespace {

constexpr auto kWaiterPatience = 60s;
constexpr auto kPollInterval = 2ms;
constexpr Milliseconds kShortestTimerPeriod{USER_TIMER_MINIMUM};

}  // namespace

TestClock::TestClock(Tick start) : start_(start) {
  state_->Lock()->startFileTime = Clock::SystemFileTime();
  replaced_ = &ReplaceClock(*this);
}

TestClock::~TestClock() { ReplaceClock(*replaced_); }

void TestClock::Advance(Milliseconds span) {
  const Milliseconds end = state_->Lock()->now + span;
  while (const auto timer = StepTowards(end)) {
    const auto [window, id] = *timer;
    if (IsWindow(window)) {
      SendMessageW(window, WM_TIMER, id, 0);
    } else {
      StopTimer(window, id);
    }
  }
}

// Moves to the next timer that is due by `end` and names it, or else to `end`.
std::optional<TestClock::TimerKey> TestClock::StepTowards(Milliseconds end) {
  const auto state = state_->Lock();
  const auto next = std::ranges::min_element(state->timers, {},
                                             [](const auto& entry) { return entry.second.due; });
  const bool fires = next != state->timers.end() && next->second.due <= end;
  state->now = std::max(state->now, fires ? next->second.due : end);
  for (const Waiter& waiter : state->waiters) {
    if (waiter.due <= state->now) waiter.expired.Set();
  }
  if (!fires) return std::nullopt;
  next->second.due += next->second.period;
  return next->first;
}

void TestClock::SetUnixTime(std::int64_t seconds) {
  const auto state = state_->Lock();
  state->startFileTime = kUnixEpochFileTime + seconds * kFileTimeUnitsPerSecond -
                         state->now.count() * kFileTimeUnitsPerMillisecond;
}

bool TestClock::AwaitWaiter(Milliseconds limit) const {
  const auto someoneWaits = [&] {
    const auto state = state_->Lock();
    return std::ranges::any_of(state->waiters, [&](const Waiter& waiter) {
      return waiter.limit == limit && waiter.due > state->now;
    });
  };
  for (const Tick began{GetTickCount()}; Tick{GetTickCount()} - began < kWaiterPatience;) {
    if (someoneWaits()) return true;
    Sleep(ToTimeout(kPollInterval));
  }
  return false;
}

std::optional<Milliseconds> TestClock::TimerPeriod(HWND window, UINT_PTR id) const {
  const auto state = state_->Lock();
  const auto timer = state->timers.find({window, id});
  if (timer == state->timers.end()) return std::nullopt;
  return timer->second.period;
}

DWORD TestClock::TickCount() { return (start_ + state_->Lock()->now).Count(); }

Milliseconds TestClock::Uptime() { return Milliseconds{start_.Count()} + state_->Lock()->now; }

std::uint64_t TestClock::SystemFileTime() {
  const auto state = state_->Lock();
  return state->startFileTime + state->now.count() * kFileTimeUnitsPerMillisecond;
}

std::optional<std::size_t> TestClock::WaitForAny(std::span<const HANDLE> handles,
                                                 Milliseconds timeout) {
  if (timeout <= 0ms || timeout >= kForever) return Clock::WaitForAny(handles, timeout);

  const auto shared = state_;
  const auto waiter = [&] {
    const auto state = shared->Lock();
    return state->waiters.insert(state->waiters.end(), {timeout, state->now + timeout, Event{}});
  }();
  const ScopeExit leave{[&] { shared->Lock()->waiters.erase(waiter); }};

  std::vector<HANDLE> all{handles.begin(), handles.end()};
  all.push_back(waiter->expired.Handle());
  const auto signalled = Clock::WaitForAny(all, timeout);
  return signalled == handles.size() ? std::nullopt : signalled;
}

bool TestClock::StartTimer(HWND window, UINT_PTR id, Milliseconds period) {
  if (!IsWindow(window)) return false;
  period = std::max(period, kShortestTimerPeriod);
  const auto state = state_->Lock();
  state->timers[{window, id}] = {period, state->now + period};
  return true;
}

void TestClock::StopTimer(HWND window, UINT_PTR id) { state_->Lock()->timers.erase({window, id}); }

}  // namespace kelozipto
