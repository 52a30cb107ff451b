// Orders the writers of a file that several processes replace, through a named mutex held for the
// life of the object. Each writer reads the file, merges its changes and replaces it whole, so
// without the mutex one could replace what another has just written. A writer that waits too long
// goes on without it, since the holder may be stuck: the replacement still leaves a whole file.
// One thread owns the object.
#pragma once

#include "base/clock.h"
#include "base/handle.h"

namespace kelozipto {

// A writer that holds the mutex longer may be stuck, so the others go on without it.
inline constexpr Milliseconds kWriterMutexWait = 5s;

class WriterMutex {
 public:
  explicit WriterMutex(const wchar_t* name, Milliseconds wait = kWriterMutexWait);
  WriterMutex(const WriterMutex&) = delete;
  WriterMutex& operator=(const WriterMutex&) = delete;
  ~WriterMutex();

  // False when the wait ran out or the mutex could not be made.
  bool IsOwner() const { return isOwner_; }
  // True when another holder kept the mutex for the whole wait.
  bool IsBusy() const { return mutex_ && !isOwner_; }

 private:
  UniqueHandle mutex_;
  bool isOwner_ = false;
};

}  // namespace kelozipto
