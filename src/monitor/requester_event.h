// The event that a requester duplicated into this process and now waits for. Its handle came as a
// number in a message, and a wrong number may be one of this process's own files or threads. So it
// is closed only once it has proved to be an event. One owner at a time, on any thread.
#pragma once

#include <windows.h>

#include "base/handle.h"

namespace kelozipto {

class RequesterEvent {
 public:
  explicit RequesterEvent(HANDLE handle) : handle_(handle) {}

  // Tells the requester that its data is written. Without this, its wait runs out.
  void Set() {
    const HANDLE handle = handle_.Release();
    if (handle && SetEvent(handle)) CloseHandle(handle);
  }

 private:
  // Only an event can be reset, and the requester's is unsignalled anyway.
  static void CloseUnset(HANDLE handle) {
    if (ResetEvent(handle)) CloseHandle(handle);
  }

  Unique<HANDLE, CloseUnset> handle_;
};

}  // namespace kelozipto
