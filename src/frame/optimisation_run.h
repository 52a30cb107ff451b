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

namespace kelozipto {

// Where the answers to a request go.
struct ReplyTarget {
  HWND window = nullptr;
  UINT message = 0;

  explicit operator bool() const { return window && message != 0; }
};

// A program that a run is to close.
struct OptmRunEntry {
  Reason reason = Reason::kNone;
  OptmItemEntry item{};
  ProcessIdentity process;
};

// The block that asks for processes to be ended outside a run.
struct KillRequest {
  std::wstring imagePath;
  std::vector<ProcessIdentity> processes;
};

enum class RunState { kIdle, kPrograms, kTrims, kServices, kServicesDone, kFinish };

struct OptimisationRun {
  RunState state = RunState::kIdle;
  DWORD flags = 0;
  std::atomic<DWORD> memoryFlags = 0;
  std::deque<OptmRunEntry> programs;
  std::deque<OptmItemEntry> services;
  ReplyTarget target;
  std::optional<Tick> lastEnd;
  std::map<std::wstring, Tick> servicesHandedOver;  // When the host last chose each service.

  bool IsActive() const { return state != RunState::kIdle; }
};

}  // namespace kelozipto
