// What other threads leave for the window thread's next tick: the latest prompt, and the service
// hosts that have just started. Any thread, under a lock of its own.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "base/lock.h"
#include "model/prompt_record.h"

namespace kelozipto {

class PendingWork {
 public:
  // Replaces a prompt that still waits.
  void StorePrompt(const PromptRecord& prompt);
  void StampServiceHost(DWORD pid);

  // Whether anything was left since the last call.
  bool TakeFlag() { return flag_.exchange(false); }
  std::optional<PromptRecord> TakePrompt();
  // The hosts that have had time to start their services. The others stay, and raise the flag
  // again.
  std::vector<DWORD> TakeSettledServiceHosts();

 private:
  Guarded<std::optional<PromptRecord>> pendingPrompt_;
  Guarded<std::map<DWORD, Tick>> delayServicePids_;
  std::atomic<bool> flag_ = false;
};

}  // namespace kelozipto
