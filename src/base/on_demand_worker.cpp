#include "base/on_demand_worker.h"

#include <utility>

#include "base/no_throw.h"

namespace kelozipto {

OnDemandWorker::OnDemandWorker(Milliseconds idleLimit, std::function<void()> drain)
    : idleLimit_(idleLimit), drain_(std::move(drain)) {}

OnDemandWorker::~OnDemandWorker() { Stop(kForever); }

bool OnDemandWorker::Wake() {
  const ScopedLock lock{lock_};
  if (stop_.IsSet()) return false;
  work_.Set();
  if (!serving_) {
    // A thread that has retired only has to return, and needs the lock no more.
    thread_.Join();
    serving_ = thread_.Start([this] { Loop(); });
  }
  return serving_;
}

void OnDemandWorker::RequestStop() {
  const ScopedLock lock{lock_};
  stop_.Set();
}

bool OnDemandWorker::Stop(Milliseconds timeout) {
  RequestStop();
  // No Wake starts a thread from here on, so the join needs no lock.
  return thread_.Join(timeout);
}

void OnDemandWorker::Loop() {
  while (!stop_.IsSet()) {
    const auto signalled = WaitForAny({stop_.Handle(), work_.Handle()}, idleLimit_);
    if (signalled == 1u) {
      work_.Reset();
      NoThrow(drain_);
    } else if (Retire()) {
      return;
    }
  }
}

// Work that arrived just as the idle limit ran out keeps the thread.
bool OnDemandWorker::Retire() {
  const ScopedLock lock{lock_};
  serving_ = work_.IsSet();
  return !serving_;
}

}  // namespace kelozipto
