// The event that a requester duplicated into this process and now waits for. Its handle came as a
// number in a message, which any process can send: a wrong number may name one of this process's
// own events, files or threads. So the handle is taken only while it names an event that another
// process holds too, as the waiting requester does, and otherwise never touched. The check is
// made when the request arrives, while its sender is still blocked in the send. From then on the
// handle is this process's to set and close. One owner at a time, on any thread.
#pragma once

#include <windows.h>

#include "base/handle.h"
#include "base/shared_event.h"

namespace kelozipto {

class RequesterEvent {
 public:
  // Empty unless the handle proves to be a requester's.
  explicit RequesterEvent(HANDLE handle)
      : handle_(IsEventSharedWithAnotherProcess(handle) ? handle : nullptr) {}

  bool IsTaken() const { return static_cast<bool>(handle_); }

  // Tells the requester that its data is written. Without this, its wait runs out.
  void Set() {
    const UniqueHandle handle{handle_.Release()};
    if (handle) SetEvent(handle.Get());
  }

 private:
  UniqueHandle handle_;
};

}  // namespace kelozipto
