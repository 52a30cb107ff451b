// A thread that no exception leaves. The object has no lock: Start needs it to itself, the const
// operations may run side by side.
#pragma once

#include <windows.h>

#include <functional>

#include "base/clock.h"
#include "base/handle.h"

namespace kelozipto {

class Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Joins without a limit, so declare a thread after the members that it uses.
  ~Thread();

  // False when the previous thread still runs, or the system cannot start another.
  bool Start(std::function<void()> body);

  // True once no thread runs. The thread itself gets false at once.
  bool Join(Milliseconds timeout = kForever) const;
  bool IsRunning() const { return !Join(0ms); }

  // Of the thread started last; 0 and null before the first.
  DWORD Id() const { return id_; }
  HANDLE Handle() const { return thread_.Get(); }

 private:
  UniqueHandle thread_;
  DWORD id_ = 0;
};

}  // namespace kelozipto
