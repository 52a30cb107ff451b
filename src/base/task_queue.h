// Slow work, taken off the window thread. Tasks run one at a time, in the order of posting, on a
// thread that exists only while there is work and for five minutes after. Any thread may post.
#pragma once

#include <windows.h>

#include <deque>
#include <memory>

#include "base/clock.h"
#include "base/event.h"
#include "base/lock.h"
#include "base/on_demand_worker.h"

namespace kelozipto {

class CTaskInfo {
 public:
  CTaskInfo() = default;
  CTaskInfo(const CTaskInfo&) = delete;
  CTaskInfo& operator=(const CTaskInfo&) = delete;
  virtual ~CTaskInfo() = default;

  // On the queue's thread, with no lock held. An exception ends this task only.
  virtual void Run() {}

  // Tells the running task to give up. On the stopping thread with the queue's lock held, so it
  // must be quick and must not post. It may come just before Run starts or just after it ends.
  virtual void Cancel() {}

  // The queue's stop. A task that was never posted is never stopped, and its handle is null.
  bool StopRequested() const;
  bool WaitForStop(Milliseconds timeout) const;
  HANDLE StopEvent() const;

 private:
  friend class CTaskQueue;

  const Event* stop_ = nullptr;  // The queue owns the task and outlives it.
};

class CTaskQueue {
 public:
  CTaskQueue();
  // Stops, and waits for the running task however long it takes.
  ~CTaskQueue();

  // Posts are refused until now.
  void Start();

  // False when the task was refused, and so deleted without running.
  bool PostTask(std::unique_ptr<CTaskInfo> task);

  // Final. Cancels the running task, deletes the waiting ones and waits at most 15 s. False when
  // the running task outlived the wait: what it uses must then stay alive.
  bool Stop();

 private:
  enum class Phase { kNew, kOpen, kStopped };

  struct State {
    Phase phase = Phase::kNew;
    std::deque<std::unique_ptr<CTaskInfo>> waiting;
    CTaskInfo* running = nullptr;
  };

  void Close();
  void WorkerLoop();
  std::unique_ptr<CTaskInfo> BeginNextTask();
  static std::unique_ptr<CTaskInfo> TakeOldest(State& state);

  Guarded<State> state_;
  OnDemandWorker worker_;
};

}  // namespace kelozipto
