// A clock that keeps account of the waits of one thread, or of all: each wait that is not over at
// once ends as if its limit had passed, and its limit is added up. So a test shows how long a call
// could wait for another process, without waiting. It is the library's clock for as long as it
// lives; everything else goes to the clock that it replaced.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/clock.h"
#include "base/lock.h"

namespace kelozipto::test {

class WaitLedger final : public Clock {
 public:
  // Of every thread, for threads that contend with one another: each wait that is not over at
  // once ends at once, and a join must then wait through the system directly.
  enum class Threads { kThis, kEvery };

  explicit WaitLedger(Threads threads = Threads::kThis)
      : threads_(threads), replaced_(ReplaceClock(*this)) {}
  WaitLedger(const WaitLedger&) = delete;
  WaitLedger& operator=(const WaitLedger&) = delete;
  ~WaitLedger() { ReplaceClock(replaced_); }

  // The limits of the waits that did not end at once, in order.
  std::vector<Milliseconds> Limits() const { return *limits_.Lock(); }
  Milliseconds Total() const {
    Milliseconds total{};
    for (const Milliseconds limit : Limits()) total += limit;
    return total;
  }
  void Clear() { limits_.Lock()->clear(); }

  // What another process does while the thread would wait.
  std::function<void()> duringEachWait;

  DWORD TickCount() override { return replaced_.TickCount(); }
  Milliseconds Uptime() override { return replaced_.Uptime(); }
  std::uint64_t SystemFileTime() override { return replaced_.SystemFileTime(); }
  std::optional<std::size_t> WaitForAny(std::span<const HANDLE> handles,
                                        Milliseconds timeout) override {
    if (threads_ == Threads::kThis && GetCurrentThreadId() != thread_) {
      return replaced_.WaitForAny(handles, timeout);
    }
    if (const auto done = Clock::WaitForAny(handles, 0ms); done || timeout <= 0ms) return done;
    limits_.Lock()->push_back(timeout);
    if (duringEachWait) duringEachWait();
    return std::nullopt;
  }
  bool StartTimer(HWND window, UINT_PTR id, Milliseconds period) override {
    return replaced_.StartTimer(window, id, period);
  }
  void StopTimer(HWND window, UINT_PTR id) override { replaced_.StopTimer(window, id); }

 private:
  const Threads threads_;
  const DWORD thread_ = GetCurrentThreadId();
  Guarded<std::vector<Milliseconds>> limits_;
  Clock& replaced_;
};

}  // namespace kelozipto::test
