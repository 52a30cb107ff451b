// All of the library's time: ticks, the date, waits and window timers. Each goes through the
// current Clock, which is the system's unless another was put in its place. Any thread.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

namespace kelozipto {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

// The limit of a wait that has none.
inline constexpr Milliseconds kForever{INFINITE};

// File times count in units of 100 ns.
inline constexpr std::int64_t kFileTimeUnitsPerMillisecond = 10'000;
inline constexpr std::int64_t kFileTimeUnitsPerSecond = 10'000'000;
inline constexpr std::int64_t kUnixEpochFileTime = 116'444'736'000'000'000;

// The system's clock, and the base of any that replaces it.
class Clock {
 public:
  virtual DWORD TickCount();
  virtual Milliseconds Uptime();
  virtual std::uint64_t SystemFileTime();
  virtual std::optional<std::size_t> WaitForAny(std::span<const HANDLE> handles,
                                                Milliseconds timeout);
  virtual bool StartTimer(HWND window, UINT_PTR id, Milliseconds period);
  virtual void StopTimer(HWND window, UINT_PTR id);

 protected:
  ~Clock() = default;
};

// Makes `clock` the current one and returns the one that it replaces.
Clock& ReplaceClock(Clock& clock);

// A reading of the millisecond counter. The counter wraps every 49 days, so ticks have no order;
// only their differences mean something.
class Tick {
 public:
  constexpr Tick() = default;
  constexpr explicit Tick(DWORD count) : count_(count) {}

  static Tick Now();

  constexpr DWORD Count() const { return count_; }
  Milliseconds Elapsed() const { return Now() - *this; }

  friend constexpr bool operator==(Tick, Tick) = default;
  friend constexpr Milliseconds operator-(Tick later, Tick earlier) {
    return Milliseconds{DWORD{later.count_ - earlier.count_}};
  }
  friend constexpr Tick operator+(Tick tick, Milliseconds span) {
    return Tick{tick.count_ + static_cast<DWORD>(span.count())};
  }
  friend constexpr Tick operator-(Tick tick, Milliseconds span) { return tick + -span; }

 private:
  DWORD count_ = 0;
};

// How long the system has run. Unlike the tick count, it does not come round to 0 after 49 days.
Milliseconds Uptime();

// Seconds since 1970, UTC.
std::int64_t UnixTime();
std::uint64_t SystemFileTime();
std::uint64_t LocalFileTime();
SYSTEMTIME LocalTime();

constexpr std::uint64_t ToUint64(FILETIME time) {
  return std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

constexpr FILETIME ToFileTime(std::uint64_t time) {
  return {static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
}

constexpr std::int64_t FileTimeToUnixTime(std::uint64_t time) {
  return static_cast<std::int64_t>(time - kUnixEpochFileTime) / kFileTimeUnitsPerSecond;
}

constexpr std::int64_t FileTimeToSeconds(std::uint64_t interval) {
  return static_cast<std::int64_t>(interval / kFileTimeUnitsPerSecond);
}

// Whole days from `first` to `second`, rounded toward zero. An invalid date counts as 1601.
int DaysBetween(const SYSTEMTIME& first, const SYSTEMTIME& second);

// A duration as Windows takes it: nothing below 0, and INFINITE from kForever on.
constexpr DWORD ToTimeout(Milliseconds duration) {
  if (duration <= 0ms) return 0;
  return duration >= kForever ? INFINITE : static_cast<DWORD>(duration.count());
}

// The index of the first handle that is signalled (or, for a mutex, abandoned and now ours);
// nothing when the time ran out or the wait failed.
std::optional<std::size_t> WaitForAny(std::span<const HANDLE> handles, Milliseconds timeout);
std::optional<std::size_t> WaitForAny(std::initializer_list<HANDLE> handles, Milliseconds timeout);
bool WaitFor(HANDLE handle, Milliseconds timeout);
void Pause(Milliseconds duration);

// A repeating WM_TIMER. Starting a timer that runs already starts its period anew.
bool StartTimer(HWND window, UINT_PTR id, Milliseconds period);
void StopTimer(HWND window, UINT_PTR id);

}  // namespace kelozipto
