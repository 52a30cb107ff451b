// Tells the event service when a mode changes, or a program whose rule asks for it starts or ends.
// Any thread may queue; one lock guards the records that wait for their rule's delay, another the
// count of requests that wait in the task queue. The requests are sent one at a time, by tasks,
// which note the time of each.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/lock.h"
#include "base/process.h"
#include "base/task_queue.h"
#include "model/rule_record.h"
#include "monitor/monitor.h"

namespace kelozipto {

enum class EventRequestKind { kProgram = 1, kEduMode = 2, kGameMode = 3 };

struct EventRequestRecord {
  EventRequestKind kind = EventRequestKind::kProgram;
  DWORD value = 0;  // A program: 1 started, 0 ended. A mode: the new mode.

  // For a program only.
  ProcessIdentity process = {};
  std::wstring imagePath = {};
  RulePtr rule = {};
};

// The query parameters of a request, in the order of their keys.
using EventParameters = std::map<std::wstring, std::wstring>;

// The digest of the parameters and the event salt. Empty without the suite's base library.
std::wstring SignEventRequest(const EventParameters& parameters);

// Unix seconds, kept in the registry so that the span holds across restarts; 0 before the first.
std::int64_t ReadLastRequestTime();
bool WriteLastRequestTime();

class CEventRequestQueue {
 public:
  static CEventRequestQueue& Instance();

  // Nothing is sent before this. Both must outlive the queue's thread.
  void Init(CTaskQueue& tasks, const IProcessTable& processes);

  // What the producers call.
  void QueueRequestIfDue(EventRequestRecord record);

  bool IsRequestDue() const;
  // A record like one that already waits for its delay is dropped, as is one that finds the
  // waiting list full. One without a delay is dropped while another waits to be sent, as long as
  // there is a span, and when the queue holds kMaxQueuedRequests already.
  void QueueRequest(EventRequestRecord record);

  // Every second tick: sends the first record whose delay has passed.
  void DispatchDelayed();

  // What a request's task calls before it sends: the span starts now.
  void NoteRequestSent();
  // What the task of a request without a delay calls once it has noted its time, or when it is
  // deleted unsent.
  void ReleaseQueuedSlot();

  // Rules that report with a delay are few, and a program's moment waits once.
  static constexpr std::size_t kMaxWaitingRecords = 64;
  // While the task queue is held up (a silent server takes two minutes to give up), the span is
  // not seen to start, so every event seems due. With a span the first request stands for the
  // others, which it would have kept back once sent. Without one each event would go out: the
  // oldest this many do, and later ones are dropped until some have left.
  static constexpr std::size_t kMaxQueuedRequests = 64;

  std::atomic<DWORD> spanMinutes = 240;  // The least time between two requests.
  std::atomic<bool> requestSwitch = false;

 private:
  struct Clients {
    CTaskQueue* tasks = nullptr;
    const IProcessTable* processes = nullptr;
  };

  struct DelayedRecord {
    EventRequestRecord record;
    Milliseconds queued;  // The uptime, which does not come round as the tick count does.
  };

  std::optional<EventRequestRecord> TakeRipeRecord();
  bool TakeQueuedSlot();
  void Post(EventRequestRecord record, bool holdsSlot);

  Guarded<Clients> clients_;
  Guarded<std::vector<DelayedRecord>> pending_;
  // Requests without a delay that are posted and have not yet noted their time.
  Guarded<std::size_t> queuedRequests_{0};
  // The time of the last request while the registry refuses to keep it, else 0.
  std::atomic<std::int64_t> unstoredRequestTime_ = 0;
};

}  // namespace kelozipto
