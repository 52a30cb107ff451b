// Hands prompts to the network monitor's window, which shows them, and sees to it that the user is
// not pestered. Called on the window thread; its lock is not held while a prompt is sent.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "base/bounded_map.h"
#include "base/clock.h"
#include "base/lock.h"
#include "model/prompt_record.h"

namespace kelozipto {

class CNetmonNotifier {
 public:
  // Drops a prompt of the types 2 to 9 within eight hours of the last one, and any prompt whose
  // text was sent for that process before.
  void Send(const PromptRecord& prompt);

  // The prompts remembered as sent. One that has been forgotten, after so many others, may be
  // shown once more; a process rarely lives that long, and its id is soon another's.
  static constexpr std::size_t kMaxRememberedPrompts = 1000;

 private:
  struct History {
    BoundedSet<std::pair<DWORD, std::wstring>> sent{kMaxRememberedPrompts};  // Id and text.
    std::optional<Tick> lastThrottled;
  };

  bool Admit(const PromptRecord& prompt);

  Guarded<History> history_;
};

}  // namespace kelozipto
