/*
 * Places an input right before a page without access, runs the parser on it, and ends the process
 * with a printed report when something goes wrong. `Feed` fills `trial` and then sets
 * `trialNumber`, which tells the watcher thread and the allocator's wrappers that an input is
 * being parsed. Faults and hangs are reported by the watcher; excess memory, aborts and escaped
 * exceptions are reported on the thread where they occur. `StartSupervisor` must run before the
 * first `Feed`, since it sets up the arena.
 */
#include "fuzz/supervisor.h"

#include <windows.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>
#include <utility>

#include "base/numbers.h"
#include "fuzz/mutator.h"

namespace kelozipto::fuzz {
namespace {

constexpr std::size_t kArenaBytes = 4 * kMaxMutantBytes;  // An envelope may double an input.
constexpr std::size_t kPageBytes = 4096;
constexpr std::int64_t kMaxBytesForOneInput = 16 * kMiB;
constexpr DWORD kWatchIntervalMs = 100;
constexpr DWORD kHangMs = 30'000;
constexpr std::size_t kMaxShownBytes = 2048;
// Both top bits set mean an error: 0xC0000005, an access violation, passes this mask, and
// 0x80000003, a breakpoint, does not.
constexpr DWORD kErrorSeverity = 0xC000'0000;

struct Trial {
  std::string_view origin;
  ByteView input;
  std::ptrdiff_t heldBefore = 0;
};

std::span<std::uint8_t> arena;
Trial trial;                            // Valid while trialNumber is not 0.
std::atomic<unsigned> trialNumber = 0;  // 0 between inputs.
std::atomic<std::ptrdiff_t> heldBytes = 0;
std::atomic<const EXCEPTION_RECORD*> fault = nullptr;

// The heap may be damaged, or locked by the thread that hangs, so this allocates nothing.
template <class... Arguments>
[[noreturn]] void Fail(const char* format, Arguments... arguments) {
  // Taking the number away also switches `NoteRequest` off, so that an allocation inside `printf`
  // can't lead back into here.
  const bool inTrial = trialNumber.exchange(0) != 0;
  std::printf("FAILED: ");
  std::printf(format, arguments...);
  if (inTrial) {
    std::printf("\n  %.*s\n  its %zu bytes: ", static_cast<int>(trial.origin.size()),
                trial.origin.data(), trial.input.size());
    for (const std::uint8_t byte :
         trial.input.first(std::min(trial.input.size(), kMaxShownBytes))) {
      // A backslash is escaped too, as \x5C, so that it can't be taken for the start of an escape.
      std::printf(byte >= ' ' && byte <= '~' && byte != '\\' ? "%c" : "\\x%02X", byte);
    }
  }
  std::printf("\n");
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), EXIT_FAILURE);
  __builtin_unreachable();
}

// The report is left to the watcher, since the stack may be used up.
LONG WINAPI OnException(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  if ((record.ExceptionCode & kErrorSeverity) == kErrorSeverity) {
    fault = &record;
    // The record is good only while this handler runs, so the thread has to stay here until the
    // watcher has read it.
    for (;;) Sleep(INFINITE);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

DWORD WINAPI Watch(void*) {
  unsigned watched = 0;
  for (DWORD waitedMs = 0;; waitedMs += kWatchIntervalMs) {
    Sleep(kWatchIntervalMs);
    if (const EXCEPTION_RECORD* record = fault) {
      Fail("exception 0x%08lX at %p", record->ExceptionCode, record->ExceptionAddress);
    }
    const unsigned current = trialNumber;
    // The exchange stands first so that `watched` is updated at every look. The wait counts from
    // the look that finds a new number: 300 looks later it has reached 30'000 ms.
    if (std::exchange(watched, current) != current || current == 0) waitedMs = 0;
    if (waitedMs >= kHangMs) Fail("no result after %lu ms", waitedMs);
  }
}

// Judges the request, not the result: the parser might take a refusal in its stride.
void NoteRequest(std::uint64_t bytes) {
  if (trialNumber == 0) return;
  // Memory freed since the input began counts in its favour. With 10 MiB still held, a request for
  // 7 more makes 17, which is over the limit of 16.
  const std::int64_t wanted = heldBytes - trial.heldBefore + static_cast<std::int64_t>(bytes);
  if (wanted > kMaxBytesForOneInput) Fail("%lld bytes of memory for one input", wanted);
}

std::ptrdiff_t SizeOf(void* block) {
  return block ? static_cast<std::ptrdiff_t>(_msize(block)) : 0;
}

void* Held(void* block) {
  heldBytes += SizeOf(block);
  return block;
}

}  // namespace

void StartSupervisor() {
  auto* pages = static_cast<std::uint8_t*>(
      VirtualAlloc(nullptr, kArenaBytes + kPageBytes, MEM_RESERVE, PAGE_NOACCESS));
  // The page after the arena stays reserved but uncommitted, so touching it faults.
  if (!pages || !VirtualAlloc(pages, kArenaBytes, MEM_COMMIT, PAGE_READWRITE)) {
    Fail("no memory for the inputs: error %lu", GetLastError());
  }
  arena = {pages, kArenaBytes};

  AddVectoredExceptionHandler(TRUE, OnException);
  std::signal(SIGABRT, [](int) { Fail("%s", "aborted, as by a failed assertion"); });
  if (!CreateThread(nullptr, 0, Watch, nullptr, 0, nullptr)) {
    Fail("no thread for the watcher: error %lu", GetLastError());
  }
}

bool Feed(const Target& target, std::string_view input, std::string_view origin) {
  // The input must fit into the arena. An empty one starts right at the page without access, so
  // reading even its first byte faults.
  const std::span placed = arena.last(input.size());
  std::ranges::copy(input, placed.begin());

  static unsigned trials = 0;
  trial = {origin, placed, heldBytes};
  // Set after `trial` is complete, since the watcher may report from it as soon as this is not 0.
  trialNumber = ++trials;
  try {
    const bool accepted = target.parse(placed);
    trialNumber = 0;
    return accepted;
  } catch (const std::exception& error) {
    Fail("an exception escaped: %s", error.what());
  }
}

std::ptrdiff_t HeldBytes() { return heldBytes; }

// The linker sends every call of the C runtime's allocator here, those of `new` and of the
// third-party libraries included.
extern "C" {

void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
void __real_free(void* block);

void* __wrap_malloc(std::size_t size) {
  NoteRequest(size);
  return Held(__real_malloc(size));
}

void* __wrap_calloc(std::size_t count, std::size_t size) {
  // Multiplied in 64 bits, so that the product can't wrap to a small number where `size_t` has 32.
  NoteRequest(std::uint64_t{count} * size);
  return Held(__real_calloc(count, size));
}

void* __wrap_realloc(void* block, std::size_t size) {
  // The old size has to be read before the block can move. Taken off first, it makes growth from 4
  // to 6 MiB count as 2.
  heldBytes -= SizeOf(block);
  NoteRequest(size);
  return Held(__real_realloc(block, size));
}

void __wrap_free(void* block) {
  heldBytes -= SizeOf(block);
  __real_free(block);
}

}  // extern "C"

}  // namespace kelozipto::fuzz
