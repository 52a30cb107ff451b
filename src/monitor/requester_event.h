// The event that a requester duplicated into this process and now waits for. Its handle came as a
// number in a message, which any process can send: a wrong number may name one of this process's
// own events, files or threads. So the handle is taken only while it names an event that another
// process holds too, as the waiting requester does, or one that a reader of this very instance
// handed over; otherwise it is never touched. The check is made when the request arrives, while
// its sender is still blocked in the send. From then on the handle is this process's to set and
// close. One owner at a time, on any thread.
#pragma once

#include <windows.h>

#include "base/handle.h"
#include "base/shared_event.h"

namespace kelozipto {

// Called by a reader that gives the provider in its own process a duplicate of its event, which
// then has no handle elsewhere. The last few are kept until the provider takes them.
void ExpectOwnRequester(HANDLE duplicate);

class RequesterEvent {
 public:
  // Empty unless the handle proves to be a requester's.
  explicit RequesterEvent(HANDLE handle) : handle_(IsRequesters(handle) ? handle : nullptr) {}

  bool IsTaken() const { return static_cast<bool>(handle_); }

  // Tells the requester that its data is written. Without this, its wait runs out.
  void Set() {
    const UniqueHandle handle{handle_.Release()};
    if (handle) SetEvent(handle.Get());
  }

 private:
  static bool IsRequesters(HANDLE handle);

  UniqueHandle handle_;
};

}  // namespace kelozipto
