#include "base/clock.h"

#include <windows.h>

#include <atomic>

#include "base/library.h"
#include "base/system_facts.h"

namespace kelozipto {
namespace {

class SystemClock final : public Clock {};

// Constant-initialised and never destroyed, so time can be read at any point of a process's life.
constinit SystemClock systemClock;
constinit std::atomic<Clock*> currentClock = &systemClock;

Clock& Current() { return *currentClock.load(); }

std::int64_t ToUnixTime(const SYSTEMTIME& date) {
  FILETIME time{};
  return FileTimeToUnixTime(SystemTimeToFileTime(&date, &time) ? ToUint64(time) : 0);
}

}  // namespace

DWORD Clock::TickCount() { return GetTickCount(); }

Milliseconds Clock::Uptime() {
  static auto* const tickCount64 =
      FindSystemFunction<ULONGLONG WINAPI()>(L"kernel32.dll", "GetTickCount64");
  // Windows XP lacks it.
  if (!tickCount64) return UptimeFromBootTime().value_or(Milliseconds{GetTickCount()});
  return Milliseconds{tickCount64()};
}

std::uint64_t Clock::SystemFileTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return ToUint64(now);
}

std::optional<std::size_t> Clock::WaitForAny(std::span<const HANDLE> handles,
                                             Milliseconds timeout) {
  if (handles.empty()) {
    Sleep(ToTimeout(timeout));
    return std::nullopt;
  }
  const DWORD count = handles.size();
  const DWORD result = WaitForMultipleObjects(count, handles.data(), FALSE, ToTimeout(timeout));
  if (result - WAIT_OBJECT_0 < count) return result - WAIT_OBJECT_0;
  if (result - WAIT_ABANDONED_0 < count) return result - WAIT_ABANDONED_0;
  return std::nullopt;
}

bool Clock::StartTimer(HWND window, UINT_PTR id, Milliseconds period) {
  return SetTimer(window, id, ToTimeout(period), nullptr) != 0;
}

void Clock::StopTimer(HWND window, UINT_PTR id) { KillTimer(window, id); }

Clock& ReplaceClock(Clock& clock) { return *currentClock.exchange(&clock); }

Tick Tick::Now() { return Tick{Current().TickCount()}; }

Milliseconds Uptime() { return Current().Uptime(); }

std::int64_t UnixTime() { return FileTimeToUnixTime(SystemFileTime()); }

std::uint64_t SystemFileTime() { return Current().SystemFileTime(); }

std::uint64_t LocalFileTime() {
  const FILETIME universal = ToFileTime(SystemFileTime());
  FILETIME local;
  return ToUint64(FileTimeToLocalFileTime(&universal, &local) ? local : universal);
}

SYSTEMTIME LocalTime() {
  const FILETIME local = ToFileTime(LocalFileTime());
  SYSTEMTIME date{};
  FileTimeToSystemTime(&local, &date);
  return date;
}

int DaysBetween(const SYSTEMTIME& first, const SYSTEMTIME& second) {
  const std::chrono::seconds between{ToUnixTime(second) - ToUnixTime(first)};
  return static_cast<int>(between / 24h);
}

std::optional<std::size_t> WaitForAny(std::span<const HANDLE> handles, Milliseconds timeout) {
  return Current().WaitForAny(handles, timeout);
}

std::optional<std::size_t> WaitForAny(std::initializer_list<HANDLE> handles, Milliseconds timeout) {
  return Current().WaitForAny({handles.begin(), handles.size()}, timeout);
}

bool WaitFor(HANDLE handle, Milliseconds timeout) {
  return Current().WaitForAny({&handle, 1}, timeout).has_value();
}

void Pause(Milliseconds duration) { Current().WaitForAny({}, duration); }

bool StartTimer(HWND window, UINT_PTR id, Milliseconds period) {
  // Without a window the system would start a timer of the thread's, under an id of its own.
  return window && Current().StartTimer(window, id, period);
}

void StopTimer(HWND window, UINT_PTR id) {
  if (window) Current().StopTimer(window, id);
}

}  // namespace kelozipto
