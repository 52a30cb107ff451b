// Writes events to the suite's event channel, and holds them back until that is open. Any thread
// may publish. The channel is called on the task queue's thread, and never under the publisher's
// lock.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/lock.h"
#include "base/task_queue.h"
#include "monitor/monitor.h"

namespace kelozipto {

class EventChannel;

class CEvtPubClient {
 public:
  // Called on the task queue's thread: asks for one call of QueueInit after the delay.
  using ArmRetryTimer = std::function<void(Milliseconds delay)>;

  // The publisher must outlive the queue's thread.
  CEvtPubClient(CTaskQueue& tasks, ArmRetryTimer armRetryTimer);

  void LoadChannel();

  // Dropped when 30 events are waiting already.
  void Publish(SuiteEvent event);

  // Queues an attempt to open the channel.
  void QueueInit();

  // Closes the channel and unloads its plug-in; a call that is under way finishes first.
  void Stop();

 private:
  class CInitEvtTask;
  class CEvtWriteTask;

  struct State {
    std::deque<SuiteEvent> events;
    std::shared_ptr<EventChannel> channel;
    bool ready = false;
    std::optional<Tick> lastInit;
  };

  bool InitChannel();
  void RetryLater();
  void WriteEvents();
  void QueueWriteIfWaiting();

  CTaskQueue& tasks_;
  const ArmRetryTimer armRetryTimer_;
  int retries_ = 0;  // Belongs to the task queue's thread.
  Guarded<State> state_;
};

}  // namespace kelozipto
