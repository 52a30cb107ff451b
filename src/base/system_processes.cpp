#include "base/system_processes.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "base/clock.h"
#include "base/system_facts.h"

namespace kelozipto {
namespace {

constexpr auto kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr ULONG kFirstBufferBytes = 128 * 1024;
constexpr ULONG kMaxBufferBytes = 64 * 1024 * 1024;
// Room for what starts between two calls.
constexpr ULONG kSlackBytes = 32 * 1024;

// The list as the system writes it for a 32-bit caller: each process is followed by its threads.
struct RawProcess {
  ULONG nextOffset;
  ULONG threadCount;
  std::uint64_t privateWorkingSet;
  ULONG unused1[4];
  std::uint64_t creationTime;
  std::uint64_t userTime;
  std::uint64_t kernelTime;
  USHORT nameBytes;
  USHORT nameCapacityBytes;
  const wchar_t* name;
  LONG basePriority;
  ULONG pid;
  ULONG parentPid;
  ULONG handleCount;
  ULONG sessionId;
  ULONG unused2[2];
  ULONG virtualSize;
  ULONG unused3[2];
  ULONG workingSet;
  ULONG unused4[6];
  ULONG privateBytes;
  std::uint64_t operationCounts[3];
  std::uint64_t readTransferCount;
  std::uint64_t writeTransferCount;
  std::uint64_t otherTransferCount;
};
static_assert(sizeof(RawProcess) == 0xB8);
static_assert(offsetof(RawProcess, pid) == 0x44);
static_assert(offsetof(RawProcess, virtualSize) == 0x5C);
static_assert(offsetof(RawProcess, workingSet) == 0x68);
static_assert(offsetof(RawProcess, readTransferCount) == 0xA0);

// One for each processor.
struct RawProcessorTimes {
  std::uint64_t idleTime;
  std::uint64_t kernelTime;
  std::uint64_t userTime;
  std::uint64_t unused[2];
  ULONG interruptCount;
};
static_assert(sizeof(RawProcessorTimes) == 48);

constexpr ULONG kProcessorTimesClass = 8;

struct RawThread {
  std::uint64_t kernelTime;
  std::uint64_t userTime;
  std::uint64_t creationTime;
  ULONG unused1[3];
  ULONG id;
  ULONG unused2[3];
  ULONG state;
  ULONG waitReason;
};
static_assert(sizeof(RawThread) == 0x40);
static_assert(offsetof(RawThread, id) == 0x24);

// Calls `visit` with each process and a reader that stands at its threads.
template <class Visit>
void ForEachRawProcess(ByteView raw, Visit visit) {
  for (ByteReader list{raw};;) {
    ByteReader entry = list;
    const auto process = entry.Read<RawProcess>();
    if (!process || process->threadCount > entry.Remaining() / sizeof(RawThread)) return;
    visit(*process, entry);
    if (process->nextOffset == 0 || !list.Skip(process->nextOffset)) return;
  }
}

std::wstring_view NameOf(const RawProcess& process) {
  if (!process.name) return {};
  return {process.name, process.nameBytes / sizeof(wchar_t)};
}

SystemThread ToThread(const RawThread& raw) {
  return {raw.id, raw.creationTime, raw.kernelTime, raw.userTime, raw.state, raw.waitReason};
}

SystemProcess ToProcess(const RawProcess& raw, std::wstring_view name,
                        std::span<const SystemThread> threads) {
  return {.pid = raw.pid,
          .parentPid = raw.parentPid,
          .sessionId = raw.sessionId,
          .handleCount = raw.handleCount,
          .imageName = name,
          .creationTime = raw.creationTime,
          .kernelTime = raw.kernelTime,
          .userTime = raw.userTime,
          .virtualSize = raw.virtualSize,
          .workingSet = raw.workingSet,
          .privateWorkingSet = raw.privateWorkingSet,
          .privateBytes = raw.privateBytes,
          .readTransferCount = raw.readTransferCount,
          .writeTransferCount = raw.writeTransferCount,
          .otherTransferCount = raw.otherTransferCount,
          .threads = threads};
}

// Nothing when the records hold no whole one.
std::optional<SystemCpuTimes> SumProcessorTimes(ByteView raw) {
  std::optional<SystemCpuTimes> sum;
  for (ByteReader processors{raw}; const auto processor = processors.Read<RawProcessorTimes>();) {
    if (!sum) sum.emplace();
    sum->idleTime += processor->idleTime;
    sum->kernelTime += processor->kernelTime;
    sum->userTime += processor->userTime;
  }
  return sum;
}

}  // namespace

std::optional<SystemProcessList> SystemProcessList::Take() {
  // The size that served last time nearly always serves again, which saves the system a second
  // walk.
  static constinit std::atomic<ULONG> rememberedBytes = kFirstBufferBytes;

  for (ULONG size = rememberedBytes; size <= kMaxBufferBytes;) {
    const auto storage = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    const std::span buffer{storage.get(), size};
    ULONG needed = 0;
    const LONG status = QuerySystemProcessInfo(buffer, needed);
    if (status >= 0) {
      rememberedBytes = size;
      return SystemProcessList{buffer};
    }
    if (status != kStatusInfoLengthMismatch) break;
    // Some versions of Windows do not say how much they need.
    size = needed > size ? std::min(needed, kMaxBufferBytes) + kSlackBytes : size * 2;
  }
  return std::nullopt;
}

SystemProcessList::SystemProcessList(std::span<const std::uint8_t> raw) {
  // The processes point into the other two vectors, so those must never grow once filling starts.
  std::size_t processCount = 0;
  std::size_t threadCount = 0;
  std::size_t nameLength = 0;
  ForEachRawProcess(raw, [&](const RawProcess& process, ByteReader) {
    ++processCount;
    threadCount += process.threadCount;
    nameLength += NameOf(process).size() + 1;
  });
  processes_.reserve(processCount);
  threads_.resize(threadCount);
  names_.resize(nameLength);

  SystemThread* nextThread = threads_.data();
  wchar_t* nextName = names_.data();
  ForEachRawProcess(raw, [&](const RawProcess& process, ByteReader rawThreads) {
    const std::span threads{nextThread, process.threadCount};
    for (SystemThread& thread : threads) thread = ToThread(*rawThreads.Read<RawThread>());
    const std::wstring_view name{nextName, NameOf(process).copy(nextName, std::wstring_view::npos)};
    processes_.push_back(ToProcess(process, name, threads));
    nextThread += threads.size();
    nextName += name.size() + 1;
  });
}

const SystemProcess* SystemProcessList::Find(DWORD pid) const {
  const auto found = std::ranges::find(processes_, pid, &SystemProcess::pid);
  return found == processes_.end() ? nullptr : &*found;
}

// Windows XP has GetSystemTimes only from its first service pack.
std::optional<SystemCpuTimes> QuerySystemCpuTimes() {
  std::vector<std::uint8_t> buffer(GetProcessorCount() * sizeof(RawProcessorTimes));
  ULONG written = 0;
  LONG status = QuerySystemInformation(kProcessorTimesClass, buffer, written);
  if (status == kStatusInfoLengthMismatch && written > buffer.size()) {
    buffer.resize(written);
    status = QuerySystemInformation(kProcessorTimesClass, buffer, written);
  }
  if (status < 0) return std::nullopt;
  return SumProcessorTimes(ByteView{buffer}.first(std::min<std::size_t>(written, buffer.size())));
}

}  // namespace kelozipto
