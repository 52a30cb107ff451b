// A thread that starts when there is work and ends itself when there has been none for a while.
// The owner keeps the work; the worker only calls `drain` after each Wake. Any thread.
#pragma once

#include <functional>

#include "base/clock.h"
#include "base/event.h"
#include "base/lock.h"
#include "base/thread.h"

namespace kelozipto {

class OnDemandWorker {
 public:
  // `drain` runs on the worker's thread with no lock held; an exception ends only that call.
  OnDemandWorker(Milliseconds idleLimit, std::function<void()> drain);
  // Stops and joins, so declare a worker after the members that `drain` uses.
  ~OnDemandWorker();

  // Has `drain` called at least once from now on. False after RequestStop, or without a thread.
  bool Wake();

  // Final: `drain` is not called again, and a call under way can see StopEvent.
  void RequestStop();
  const Event& StopEvent() const { return stop_; }

  // RequestStop, then waits for the thread. False when it outlived the wait.
  bool Stop(Milliseconds timeout);

 private:
  void Loop();
  bool Retire();

  const Milliseconds idleLimit_;
  const std::function<void()> drain_;
  Event stop_;
  Event work_;
  CriticalSection lock_;  // Orders Wake against the stop and against the thread's retiring.
  bool serving_ = false;
  Thread thread_;
};

}  // namespace kelozipto
