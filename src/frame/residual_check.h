// The state of the search for what a product leaves running when its window closes. It belongs to
// the window thread, except for what is atomic or guarded, which the host's threads use too.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/lock.h"
#include "frame/optimisation_run.h"
#include "kelozipto/records.h"
#include "model/process_info.h"

namespace kelozipto {

// The block that DoOptmGroupResidual posts.
struct ResidualAnswer {
  bool close = false;
  std::wstring groupName;
  bool remember = false;
};

// What one group has left running.
struct ResidualFinding {
  std::wstring groupName;  // In full, which the record may have no room for.
  RunPlan plan;            // Closes it all.

  bool IsEmpty() const { return plan.programs.empty() && plan.services.empty(); }
  ResidualStatusRecord Status() const;
  // Takes the name as the notice gave it, too.
  bool IsAbout(std::wstring_view name) const;
};

// A window that asked for notices, and the program that it belonged to then: a handle outlives its
// window, and may come to name another program's.
struct ResidualListener {
  UINT message = 0;
  DWORD owner = 0;
};

struct ResidualCheck {
  bool accepting = false;  // Requests are refused until the deferred start.
  std::atomic<DWORD> state = 0;
  std::atomic<bool> scansProcesses = true;
  std::atomic<bool> scansServices = false;

  std::vector<ProcessInfo> closedPrograms;  // Those whose windows closed since the last check.
  Guarded<std::map<HWND, ResidualListener>> listeners;
  Guarded<std::optional<ResidualFinding>> pending;  // Waits for the user's answer.
  std::optional<ResidualStatusRecord> running;      // What the next notice carries.
  std::optional<Tick> lastNotice;
};

}  // namespace kelozipto
