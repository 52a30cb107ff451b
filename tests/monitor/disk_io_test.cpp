/*
 * Tests disk activity from the trace's events to the rates and the blame. `ScriptedTracing`
 * replaces the system's tracing functions, notes the calls that `DiskTrace` makes and feeds it
 * events on the trace's thread. `ClaimingWindow` collects what the trace then posts, and the test
 * hands it on to `CDiskIoMonitor`, whose rates are averages over eight seconds. Other cases give
 * the monitor its bytes directly, with `Step` as its clock. The last one covers `TransferMeter`,
 * which works from growing counters and not from events.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <array>

#include "base/text.h"
#include "base/window.h"
#include "load_doubles.h"
#include "monitor/disk_io_monitor.h"
#include "monitor/disk_trace.h"
#include "monitor/transfer_meter.h"

namespace kelozipto {
namespace {

using enum TraceFlavour;
using Texts = std::vector<std::wstring>;

constexpr GUID kKernelDisk{
    0xc7bde69a, 0xe1e0, 0x4177, {0xb6, 0xef, 0x28, 0x3a, 0xd1, 0x52, 0x52, 0x71}};

// By default an event is valid: 32 bytes are the eight numbers that `Deliver` lays out. A smaller
// `dataLength` only claims less data, and the buffer stays the same.
struct DiskEvent {
  DWORD pid;
  UCHAR operation;
  DWORD bytes;
  USHORT dataLength = 32;
  GUID provider = kKernelDisk;
};

// Plays the system's event tracing: notes each call, delivers `events`, and then blocks until the
// consumer is closed.
struct ScriptedTracing {
  // The tracing functions are plain pointers with no room for an object, so they find the script
  // through `current`. Only the latest one made is reached.
  ScriptedTracing() { current = this; }

  static ULONG Note(std::wstring call) {
    // `failing` is the beginning of a call. Every text starts with an empty one, so that has to be
    // ruled out first.
    const bool fails = !current->failing.empty() && call.starts_with(current->failing);
    current->calls.Lock()->push_back(std::move(call));
    return fails ? current->error : ERROR_SUCCESS;
  }

  static ULONG WINAPI Start(TRACEHANDLE* session, LPCWSTR name, EVENT_TRACE_PROPERTIES* p) {
    *session = 1;
    return Note(Format(L"start %ls %lx %lx %lx", name, p->Wnode.Guid.Data1, p->EnableFlags,
                       p->LogFileMode));
  }
  static ULONG WINAPI Enable(ULONG, ULONG, ULONG, LPCGUID provider, TRACEHANDLE) {
    return Note(Format(L"enable %lx", provider->Data1));
  }
  static ULONG WINAPI Control(TRACEHANDLE session, LPCWSTR, EVENT_TRACE_PROPERTIES*, ULONG code) {
    // A stop is accepted only for session 1, the one that `Start` gave out; anything else shows up
    // in the list as wrong.
    return Note(session == 1 && code == EVENT_TRACE_CONTROL_STOP ? L"stop" : L"wrong control");
  }
  static TRACEHANDLE WINAPI Open(EVENT_TRACE_LOGFILEW* source) {
    // Which callback the trace sets here decides how `Deliver` hands events over: as records if
    // there is one, else in the classic form.
    current->onRecord = source->EventRecordCallback;
    return Note(Format(L"open %lx", source->ProcessTraceMode)) == ERROR_SUCCESS ? 2 : 0xFFFF'FFFF;
  }
  static ULONG WINAPI Listen(LPCGUID eventClass, PEVENT_CALLBACK callback) {
    current->onEvent = callback;
    return Note(Format(L"listen %lx", eventClass->Data1));
  }
  static ULONG WINAPI Unlisten(LPCGUID) { return Note(L"unlisten"); }
  static ULONG WINAPI Process(TRACEHANDLE*, ULONG, FILETIME*, FILETIME*) {
    // The events go out before the call is noted, so whoever has waited for "process" knows that
    // all of them were delivered.
    for (const DiskEvent& event : current->events) current->Deliver(event);
    if (const ULONG error = Note(L"process")) return error;
    current->closed.Wait();
    return ERROR_CANCELLED;
  }
  static ULONG WINAPI Close(TRACEHANDLE consumer) {
    const ULONG result = Note(consumer == 2 ? L"close" : L"wrong close");
    // Set even after a wrong handle, or `Process` would block for good. The call is noted first,
    // so "close" is in the list before `Process` returns.
    current->closed.Set();
    return result;
  }

  void Deliver(const DiskEvent& event) const {
    // The size of the transfer is the third number, at offset 8, so the data must be at least 12
    // bytes long to hold it.
    std::array<DWORD, 8> data{0, 0, event.bytes};
    if (onRecord) {
      EVENT_RECORD record{};
      record.EventHeader.ProviderId = event.provider;
      record.EventHeader.ProcessId = event.pid;
      record.EventHeader.EventDescriptor.Id = event.operation;
      record.UserData = data.data();
      record.UserDataLength = event.dataLength;
      onRecord(&record);
    } else {
      EVENT_TRACE classic{};
      classic.Header.ProcessId = event.pid;
      classic.Header.Class.Type = event.operation;
      classic.MofData = data.data();
      classic.MofLength = event.dataLength;
      onEvent(&classic);
    }
  }

  static TraceApi Api() { return {Start, Enable, Control, Open, Process, Close, Listen, Unlisten}; }

  // The trace calls from its own thread, so this polls. The whole text must match, not just its
  // beginning.
  void AwaitCall(const std::wstring& call) const {
    REQUIRE(test::WaitUntil([&] { return std::ranges::count(*calls.Lock(), call) > 0; }));
  }

  // Runs a trace until it has made the call `last`, stops it, and gives all calls.
  Texts Run(TraceFlavour flavour, const std::wstring& last,
            const MessageWindow& window = MessageWindow{}) {
    {
      // The block ends the trace before the calls are read, so that what its destructor undoes is
      // in the list too.
      DiskTrace trace{flavour, Api()};
      trace.Start(window);
      AwaitCall(last);
      CHECK(trace.EtwEventSeen() == !events.empty());
    }
    return *calls.Lock();
  }

  static inline ScriptedTracing* current = nullptr;
  std::wstring failing;
  ULONG error = ERROR_ACCESS_DENIED;
  std::vector<DiskEvent> events;
  // Written on the trace's thread while the test's thread looks for a call.
  Guarded<Texts> calls;
  PEVENT_CALLBACK onEvent = nullptr;
  PEVENT_RECORD_CALLBACK onRecord = nullptr;
  Event closed;
};

TEST_CASE("a trace undoes exactly what it has set up, whichever step fails") {
  const std::wstring logger = L"start NT Kernel Logger 9e814aad 100 101";
  const std::wstring own = L"start TPV.A278F348-E30F-4dd4-94F1-EDC9DC19C630 0 0 100";
  const std::wstring listen = L"listen 3d6fa8d4";
  const std::wstring enable = L"enable c7bde69a";
  // What was set up is undone in reverse. A session that exists already is used but not stopped,
  // since the trace didn't start it, and no provider is enabled for it. Another error at the start
  // ends everything there. In the cases that wait for "stop", the trace cleans up by itself after
  // the failure, and its destructor must add no second call.
  const struct {
    TraceFlavour flavour;
    std::wstring failing;
    ULONG error;
    std::wstring stopAfter;
    Texts calls;
  } cases[] = {
      {kKernelLogger,
       L"",
       0,
       L"process",
       {logger, L"open 100", listen, L"process", L"unlisten", L"close", L"stop"}},
      {kKernelLogger,
       L"start",
       ERROR_ALREADY_EXISTS,
       L"process",
       {logger, L"open 100", listen, L"process", L"unlisten", L"close"}},
      {kKernelLogger,
       L"listen",
       ERROR_OUTOFMEMORY,
       L"stop",
       {logger, L"open 100", listen, L"unlisten", L"close", L"stop"}},
      {kPrivateSession,
       L"",
       0,
       L"process",
       {own, enable, L"open 10000100", L"process", L"close", L"stop"}},
      {kPrivateSession,
       L"start",
       ERROR_ALREADY_EXISTS,
       L"process",
       {own, L"open 10000100", L"process", L"close"}},
      {kPrivateSession, L"start", ERROR_ACCESS_DENIED, own, {own}},
      {kPrivateSession, L"enable", ERROR_ACCESS_DENIED, L"stop", {own, enable, L"stop"}},
      {kPrivateSession,
       L"open",
       ERROR_ACCESS_DENIED,
       L"stop",
       {own, enable, L"open 10000100", L"stop"}},
      {kPrivateSession,
       L"process",
       ERROR_ACCESS_DENIED,
       L"stop",
       {own, enable, L"open 10000100", L"process", L"close", L"stop"}},
  };
  for (const auto& c : cases) {
    ScriptedTracing tracing;
    tracing.failing = c.failing;
    tracing.error = c.error;
    CHECK(tracing.Run(c.flavour, c.stopAfter) == c.calls);
  }
}

// Plays the manager's window on the test's thread: it takes what the trace has posted from the
// queue, and keeps what the window can claim as its own.
class ClaimingWindow {
 public:
  ClaimingWindow() {
    REQUIRE(window_.Create(L"ClaimingWindow", [](UINT, WPARAM, LPARAM) { return std::nullopt; }));
  }

  operator const MessageWindow&() const { return window_; }

  std::vector<MSG> TakeClaimed() {
    std::vector<MSG> claimed;
    // Messages are taken without being dispatched. Peeking sees only the calling thread's queue,
    // so this has to run on the thread that made the window.
    for (MSG m; PeekMessageW(&m, window_.Handle(), 0, 0, PM_REMOVE);) {
      if (window_.Claim(m.message, m.wParam, m.lParam)) claimed.push_back(m);
    }
    return claimed;
  }

 private:
  MessageWindow window_;
};

TEST_CASE("only the reads and writes of programs are posted") {
  for (const TraceFlavour flavour : {kKernelLogger, kPrivateSession}) {
    ClaimingWindow window;
    ScriptedTracing tracing;
    // Only the first and the last event should get through. The others come from processes 0, 4
    // and 8, have an operation other than 10 or 11, or have 11 bytes of data where 12 are needed.
    tracing.events = {{100, 10, 512}, {0, 10, 1},       {4, 11, 1},     {8, 11, 1},
                      {100, 14, 1},   {100, 10, 1, 11}, {200, 11, 4096}};
    // Here the data must have 32 bytes, so 31 are too few, and an event of another provider
    // doesn't count.
    if (flavour == kPrivateSession) {
      tracing.events.push_back({100, 10, 1, 31});
      tracing.events.push_back({100, 10, 1, 32, GUID{}});
    }
    tracing.Run(flavour, L"process", window);

    Texts posted;
    for (const MSG& m : window.TakeClaimed()) {
      // The message tells a read, 1213, from a write, 1212; its parameters are the process and the
      // bytes.
      posted.push_back(Format(L"%x %u %ld", m.message, m.wParam, m.lParam));
    }
    CHECK(posted == Texts{L"1213 100 512", L"1212 200 4096"});
  }
}

// The monitor's figures are from its last tick, so what was added shows only after a step.
void Step(CDiskIoMonitor& monitor) {
  monitor.RotateHistory();
  monitor.Tick();
}

TEST_CASE("a flood of transfers leaves room in the window's queue, and all of it is counted") {
  ClaimingWindow window;
  ScriptedTracing tracing;
  tracing.events.assign(12'000, {100, 10, 8});
  tracing.events.push_back({200, 11, 800});
  CLoadWatch watch;
  CDiskIoMonitor monitor{watch, kPrivateSession, tracing.Api()};
  monitor.StartTrace(window);
  tracing.AwaitCall(L"process");

  const auto posted = window.TakeClaimed();
  // The queue takes 2000 of the 12'001 transfers. The remainder has to reach the monitor with the
  // next step.
  CHECK(posted.size() == 2000);
  for (const auto& message : posted) monitor.AddReadBytes(message.wParam, message.lParam);
  Step(monitor);
  // 12'000 reads of 8 bytes over eight seconds give 12'000 a second, and the single write gives
  // 800 / 8 = 100. One lost or counted twice would show.
  CHECK(monitor.Rates().read == 12'000);
  CHECK(monitor.Rates().write == 100);

  // With the queue emptied and the step taken, transfers are posted again.
  tracing.Deliver({100, 10, 8});
  CHECK(window.TakeClaimed().size() == 1);
}

TEST_CASE("a transfer counts for eight seconds, and a reset process never again") {
  CLoadWatch watch;
  CDiskIoMonitor monitor{watch};
  monitor.AddWriteBytes(100, 80'000'000);
  Step(monitor);
  monitor.AddReadBytes(100, 800);
  monitor.AddReadBytes(200, 8000);
  // The write was added before the first step and still counts at the fourth. Over eight seconds,
  // 80'000'000 bytes make 10'000'000 a second and 8'800 read make 1'100. At the fifth step the
  // write is gone, while the reads, added a step later, remain.
  for (int i = 0; i < 3; ++i) {
    Step(monitor);
    CHECK(monitor.Rates().write == 10'000'000);
    CHECK(monitor.Rates().read == 1100);
    CHECK(monitor.Rates().total == 10'001'100);
    CHECK(monitor.GetProcessIoRate(100) == 10'000'100);
    CHECK(monitor.GetTopIoProcess().value().pid == 100);
  }
  Step(monitor);
  CHECK(monitor.Rates().write == 0);
  CHECK(monitor.GetTopIoProcess().value().pid == 200);

  monitor.AddWriteBytes(300, 80);
  Step(monitor);
  // The write of process 300 is recent enough to count, so a total of 0 shows that the reset
  // empties the history of all processes. What 200 transfers afterwards is ignored.
  monitor.ResetHistory(200);
  monitor.AddReadBytes(200, 8000);
  Step(monitor);
  CHECK(monitor.Rates().total == 0);
  CHECK_FALSE(monitor.GetTopIoProcess());
}

TEST_CASE("high I/O is flagged before Windows 8, and only for another program that still runs") {
  const test::SampleProgram writer{L"writer.exe", {sample::kNoWindow}};
  CLoadWatch watch;
  watch.ioThreshold = 8 * kMiB;
  const auto blamed = [&](TraceFlavour flavour, DWORD pid, DWORD mibPerSecond) {
    CDiskIoMonitor monitor{watch, flavour};
    // Eight seconds' worth is added at once, so that the average comes out at `mibPerSecond`.
    monitor.AddWriteBytes(pid, mibPerSecond * 8 * kMiB);
    Step(monitor);
    return monitor.HighIoFlag() ? monitor.GetTopIoProcessInfo().value().name : L"nobody";
  };

  CHECK(blamed(kKernelLogger, writer.Pid(), 10) == L"writer.exe");
  // 9 MiB a second is above the threshold of 8 and still isn't flagged.
  CHECK(blamed(kKernelLogger, writer.Pid(), 9) == L"nobody");
  CHECK(blamed(kPrivateSession, writer.Pid(), 10) == L"nobody");
  CHECK(blamed(kKernelLogger, GetCurrentProcessId(), 10) == L"nobody");
  // The bytes are the same as in the first check; only the process is gone.
  writer.End();
  CHECK(blamed(kKernelLogger, writer.Pid(), 10) == L"nobody");
}

TEST_CASE("the transfer meter counts only the growth of processes that it has seen before") {
  // 256 ms before a 32-bit tick count wraps, so the reading 500 ms later has the smaller tick,
  // 244, and the time between them must still come out right.
  constexpr Tick kStart{0xFFFF'FF00};
  TransferMeter meter;
  meter.Add({{{1, 1}, {100, 100}}, {{2, 1}, {500, 500}}, {{3, 1}, {0, 0}}}, kStart);
  CHECK(meter.Rates().total == 0);

  // The second has gone backwards, the third is a new process, and so is the fourth.
  const TransferMeter::Counters later{{{1, 1}, {.written = 300, .read = 1100}},
                                      {{2, 1}, {10, 10}},
                                      {{3, 2}, {9000, 9000}},
                                      {{4, 1}, {9000, 9000}}};
  meter.Add(later, kStart + 500ms);
  CHECK(meter.Rates().write == 400);
  CHECK(meter.Rates().read == 2000);

  // The same tick again means that no time has passed, which must give 0 and not a division by it.
  meter.Add(later, kStart + 500ms);
  CHECK(meter.Rates().total == 0);
}

}  // namespace
}  // namespace kelozipto
