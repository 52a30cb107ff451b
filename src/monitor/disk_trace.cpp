#include "monitor/disk_trace.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/fault_guard.h"
#include "base/no_throw.h"
#include "base/scope_exit.h"
#include "base/system_facts.h"
#include "model/process_info.h"

namespace kelozipto {
namespace {

constexpr GUID kSystemTraceControl{
    0x9e814aad, 0x3204, 0x11d2, {0x9a, 0x82, 0x00, 0x60, 0x08, 0xa8, 0x69, 0x39}};
constexpr GUID kDiskIoClass{
    0x3d6fa8d4, 0xfe05, 0x11d0, {0x9d, 0xda, 0x00, 0xc0, 0x4f, 0xd7, 0xba, 0x7c}};
constexpr GUID kKernelDiskProvider{
    0xc7bde69a, 0xe1e0, 0x4177, {0xb6, 0xef, 0x28, 0x3a, 0xd1, 0x52, 0x52, 0x71}};

// The event's type in the kernel logger, and its id in the private session.
constexpr unsigned kRead = 10;
constexpr unsigned kWrite = 11;
constexpr std::size_t kTransferSizeOffset = 8;
constexpr std::size_t kMinRecordDataBytes = 32;

constexpr ULONG kPerformanceCounterClock = 1;
constexpr ULONG kFlushSeconds = 1;
constexpr auto kStopWait = 2s;

// A thread's queue holds 10,000 messages. A fast disk could fill it within a second while that
// thread is busy, and the host's requests, the stop among them, would then be refused.
constexpr int kMaxPostsInRound = 2000;

// The kernel logger's callback is given no context. Both callbacks run inside ProcessTrace, so the
// trace outlives them.
std::atomic<DiskTrace*> runningTrace = nullptr;

struct SessionProperties {
  EVENT_TRACE_PROPERTIES properties;
  wchar_t name[1024];  // The system writes it.
};
static_assert(sizeof(SessionProperties) == 2168);
static_assert(offsetof(SessionProperties, name) == 120);

const wchar_t* SessionName(TraceFlavour flavour) {
  return flavour == TraceFlavour::kKernelLogger ? L"NT Kernel Logger"
                                                : L"TPV.A278F348-E30F-4dd4-94F1-EDC9DC19C630";
}

SessionProperties MakeProperties(TraceFlavour flavour) {
  SessionProperties session{};
  EVENT_TRACE_PROPERTIES& properties = session.properties;
  properties.Wnode.BufferSize = sizeof session;
  properties.Wnode.ClientContext = kPerformanceCounterClock;
  properties.Wnode.Flags = WNODE_FLAG_TRACED_GUID;
  properties.LogFileMode = EVENT_TRACE_REAL_TIME_MODE;
  properties.FlushTimer = kFlushSeconds;
  properties.LoggerNameOffset = offsetof(SessionProperties, name);
  if (flavour == TraceFlavour::kKernelLogger) {
    properties.Wnode.Guid = kSystemTraceControl;
    properties.EnableFlags = EVENT_TRACE_FLAG_DISK_IO;
    properties.LogFileMode |= EVENT_TRACE_FILE_MODE_SEQUENTIAL;
  }
  return session;
}

// Whether a 32-bit caller's failure has its upper half set depends on the Windows version.
constexpr bool IsValidConsumer(TRACEHANDLE handle) {
  return handle != UINT32_MAX && handle != UINT64_MAX;
}

ByteView EventData(const void* data, std::size_t size) {
  return data ? ByteView{static_cast<const std::uint8_t*>(data), size} : ByteView{};
}

}  // namespace

TraceFlavour SystemTraceFlavour() {
  return IsWin8OrLater() ? TraceFlavour::kPrivateSession : TraceFlavour::kKernelLogger;
}

void DiskTrace::Start(const MessageWindow& window) {
  window_ = &window;
  thread_.Start([this] { RunTraceSession(); });
}

void DiskTrace::Stop() {
  handles_.Lock()->stopped = true;
  // Not left to the thread: a session outlives its process, and before Windows Vista only the
  // session's end makes ProcessTrace return.
  CloseHandles();
  thread_.Join(kStopWait);
}

IoCountsByPid DiskTrace::TakeUnposted() { return std::exchange(*round_.Lock(), {}).unposted; }

void DiskTrace::RunTraceSession() {
  runningTrace = this;
  const ScopeExit cleanUp{[this] {
    CloseHandles();
    runningTrace = nullptr;
  }};

  if (!StartSession()) return;
  auto consumer = OpenConsumer();
  if (consumer) RunGuarded([&] { api_.processTrace(&*consumer, 1, nullptr, nullptr); });
}

bool DiskTrace::StartSession() {
  if (handles_.Lock()->stopped) return false;

  SessionProperties properties = MakeProperties(flavour_);
  TRACEHANDLE session = 0;
  const ULONG result = api_.startTrace(&session, SessionName(flavour_), &properties.properties);
  // A session that runs already is consumed as it is.
  if (result != ERROR_SUCCESS) return result == ERROR_ALREADY_EXISTS;

  handles_.Lock()->session = session;
  return flavour_ == TraceFlavour::kKernelLogger ||
         api_.enableTrace(TRUE, 0, 0, &kKernelDiskProvider, session) == ERROR_SUCCESS;
}

std::optional<TRACEHANDLE> DiskTrace::OpenConsumer() {
  std::wstring name = SessionName(flavour_);
  EVENT_TRACE_LOGFILEW source{};
  source.LoggerName = name.data();
  source.ProcessTraceMode = PROCESS_TRACE_MODE_REAL_TIME;
  if (flavour_ == TraceFlavour::kPrivateSession) {
    source.ProcessTraceMode |= PROCESS_TRACE_MODE_EVENT_RECORD;
    source.EventRecordCallback = OnDiskIoEventRecord;
  }

  const TRACEHANDLE consumer = api_.openTrace(&source);
  if (!IsValidConsumer(consumer)) return std::nullopt;
  const bool listening = flavour_ == TraceFlavour::kPrivateSession ||
                         api_.setTraceCallback(&kDiskIoClass, OnDiskIoEvent) == ERROR_SUCCESS;

  const auto handles = handles_.Lock();
  handles->consumer = consumer;
  return listening && !handles->stopped ? handles->consumer : std::nullopt;
}

void DiskTrace::CloseHandles() {
  if (const auto consumer = std::exchange(handles_.Lock()->consumer, std::nullopt)) {
    if (flavour_ == TraceFlavour::kKernelLogger) api_.removeTraceCallback(&kDiskIoClass);
    api_.closeTrace(*consumer);
  }
  if (const auto session = std::exchange(handles_.Lock()->session, std::nullopt)) {
    SessionProperties properties = MakeProperties(flavour_);
    api_.controlTrace(*session, nullptr, &properties.properties, EVENT_TRACE_CONTROL_STOP);
  }
}

void WINAPI DiskTrace::OnDiskIoEvent(EVENT_TRACE* event) {
  DiskTrace* const trace = runningTrace;
  if (!trace || !event) return;
  trace->Deliver(event->Header.ProcessId, event->Header.Class.Type,
                 EventData(event->MofData, event->MofLength));
}

void WINAPI DiskTrace::OnDiskIoEventRecord(EVENT_RECORD* record) {
  DiskTrace* const trace = runningTrace;
  if (!trace || !record || record->EventHeader.ProviderId != kKernelDiskProvider) return;

  const unsigned id = record->EventHeader.EventDescriptor.Id;
  const ByteView data = EventData(record->UserData, record->UserDataLength);
  if ((id == kRead || id == kWrite) && data.size() >= kMinRecordDataBytes) {
    trace->Deliver(record->EventHeader.ProcessId, id, data);
  }
}

void DiskTrace::Deliver(DWORD pid, unsigned operation, ByteView data) {
  if (data.empty() || IsSystemPid(pid)) return;
  eventSeen_ = true;
  if (operation != kRead && operation != kWrite) return;

  ByteReader reader{data};
  const auto bytes = reader.Skip(kTransferSizeOffset) ? reader.Read<DWORD>() : std::nullopt;
  if (!bytes) return;

  const bool isRead = operation == kRead;
  if (Post(isRead ? ManagerMessage::kDiskRead : ManagerMessage::kDiskWrite, pid, *bytes)) return;
  NoThrow([&] {
    round_.Lock()->unposted[pid] += isRead ? IoCounts{.read = *bytes} : IoCounts{.written = *bytes};
  });
}

bool DiskTrace::Post(ManagerMessage message, DWORD pid, DWORD bytes) {
  {
    const auto round = round_.Lock();
    if (round->posts == kMaxPostsInRound) return false;
    ++round->posts;
  }
  return window_ && window_->Post(static_cast<UINT>(message), pid, static_cast<LPARAM>(bytes));
}

}  // namespace kelozipto
