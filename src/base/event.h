// An unnamed event that starts unsignalled. Any thread.
#pragma once

#include <windows.h>

#include "base/clock.h"
#include "base/handle.h"

namespace kelozipto {

class Event {
 public:
  enum class Kind { kManualReset, kAutoReset };
  using enum Kind;

  // Throws std::bad_alloc when the system has no event to give.
  explicit Event(Kind kind = kManualReset);

  void Set() const { SetEvent(Handle()); }
  void Reset() const { ResetEvent(Handle()); }

  // Both take the signal of an auto-reset event.
  bool IsSet() const { return Wait(0ms); }
  bool Wait(Milliseconds timeout = kForever) const { return WaitFor(Handle(), timeout); }

  HANDLE Handle() const { return event_.Get(); }

 private:
  UniqueHandle event_;
};

}  // namespace kelozipto
