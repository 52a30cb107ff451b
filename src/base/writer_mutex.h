// Orders the writers of a file that several processes replace, through a named mutex held for the
// life of the object. Each writer reads the file, merges its changes and replaces it whole, so
// without the mutex one could replace what another has just written. A writer that waits too long
// goes on without it, since the holder may be stuck: the replacement still leaves a whole file.
// One thread owns the object.
#pragma once

#include "base/clock.h"
#include "base/handle.h"

namespace kelozipto {

class WriterMutex {
 public:
  WriterMutex(const wchar_t* name, Milliseconds wait);
  WriterMutex(const WriterMutex&) = delete;
  WriterMutex& operator=(const WriterMutex&) = delete;
  ~WriterMutex();

  // False when the wait ran out or the mutex could not be made.
  bool IsOwner() const { return isOwner_; }

 private:
  UniqueHandle mutex_;
  bool isOwner_ = false;
};

}  // namespace kelozipto
