// Receives the kernel's disk events on a thread of its own and posts the transfers to a window, as
// ManagerMessage::kDiskRead or kDiskWrite. A process runs one trace at a time. Start and Stop
// belong to one thread; a lock settles whether Stop or the trace's thread closes each handle, and
// another guards the transfers that were not posted.
#pragma once

#include <windows.h>

#include <evntcons.h>
#include <evntrace.h>

#include <atomic>
#include <optional>

#include "base/bytes.h"
#include "base/lock.h"
#include "base/thread.h"
#include "base/window.h"
#include "model/messages.h"
#include "monitor/io_counts.h"

namespace kelozipto {

enum class TraceFlavour {
  kKernelLogger,    // Before Windows 8: the one session that all tools share.
  kPrivateSession,  // From Windows 8 on.
};

TraceFlavour SystemTraceFlavour();

// The event-tracing calls that a trace makes.
struct TraceApi {
  decltype(&StartTraceW) startTrace = StartTraceW;
  decltype(&EnableTrace) enableTrace = EnableTrace;
  decltype(&ControlTraceW) controlTrace = ControlTraceW;
  decltype(&OpenTraceW) openTrace = OpenTraceW;
  decltype(&ProcessTrace) processTrace = ProcessTrace;
  decltype(&CloseTrace) closeTrace = CloseTrace;
  decltype(&SetTraceCallback) setTraceCallback = SetTraceCallback;
  decltype(&RemoveTraceCallback) removeTraceCallback = RemoveTraceCallback;
};

class DiskTrace {
 public:
  explicit DiskTrace(TraceFlavour flavour, const TraceApi& api = {})
      : flavour_(flavour), api_(api) {}
  ~DiskTrace() { Stop(); }

  // The manager's window, which the trace outlives.
  void Start(const MessageWindow& window);

  // Final. A session that another tool started is left running.
  void Stop();

  // Whether the trace has ever delivered. Any thread.
  bool EtwEventSeen() const { return eventSeen_; }

  // Only so many transfers are posted between two calls of this; it gives the sums of the others.
  IoCountsByPid TakeUnposted();

 private:
  struct Round {
    int posts = 0;
    IoCountsByPid unposted;
  };

  struct Handles {
    bool stopped = false;
    std::optional<TRACEHANDLE> session;  // Only one that was started here.
    std::optional<TRACEHANDLE> consumer;
  };

  static void WINAPI OnDiskIoEvent(EVENT_TRACE* event);
  static void WINAPI OnDiskIoEventRecord(EVENT_RECORD* record);

  void RunTraceSession();
  bool StartSession();
  std::optional<TRACEHANDLE> OpenConsumer();
  void CloseHandles();
  void Deliver(DWORD pid, unsigned operation, ByteView data);
  bool Post(ManagerMessage message, DWORD pid, DWORD bytes);

  const TraceFlavour flavour_;
  const TraceApi api_;
  const MessageWindow* window_ = nullptr;  // Written before the thread starts.
  std::atomic<bool> eventSeen_ = false;
  Guarded<Handles> handles_;
  Guarded<Round> round_;
  Thread thread_;
};

}  // namespace kelozipto
