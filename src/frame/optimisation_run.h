// The state of the optimisation run: one speed-up request on its way from the first progress report
// to the last. It belongs to the window thread, except for the memory-cleaning flags, which the
// exports write.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/process.h"
#include "kelozipto/records.h"
#include "optimise/optimise_worker.h"
#include "optimise/run_entries.h"

namespace kelozipto {

// Where the answers to a request go.
struct ReplyTarget {
  HWND window = nullptr;
  UINT message = 0;

  explicit operator bool() const { return window && message != 0; }
};

// What a run is to do. Whatever it leaves undone stays for the next DoOptm, as do the flags.
struct RunPlan {
  DWORD flags = 0;
  std::deque<OptmRunEntry> programs;
  std::deque<ServiceRunEntry> services;
};

enum class RunState { kIdle, kPrograms, kTrims, kServices, kFinish };

struct OptimisationRun {
  RunState state = RunState::kIdle;
  RunPlan plan;
  std::atomic<DWORD> memoryFlags = 0;
  ReplyTarget target;
  ULONGLONG availableAtStart = 0;  // Bytes of physical memory.
  std::optional<SYSTEMTIME> lastWindowClean;
  std::optional<Tick> lastEnd;
  // A service that the host has had stopped is not offered again this soon when it comes back.
  static constexpr auto kHiddenAfterStop = 15min;
  std::map<std::wstring, Tick> servicesHandedOver;  // When the host last chose each service.

  bool IsActive() const { return state != RunState::kIdle; }
  // Also forgets the services whose time to stay hidden has passed.
  void NoteServiceHandedOver(const std::wstring& serviceName);
};

}  // namespace kelozipto
