// The event that a requester duplicated into this process and now waits for. Its handle came as a
// number in a message, which any process can send: a wrong number may name one of this process's
// own events, files or threads. So the handle is taken only while it names an unnamed event that
// another process holds too, as the waiting requester does, or one that a reader of this very
// instance handed over; otherwise it is never touched. Nor is a handle taken twice: a second
// message naming one that waits for its answer could otherwise close it again, after its value has
// passed to another object. The check is made when the request arrives, while its sender is still
// blocked in the send. From then on the handle is this process's to set and close. One owner at a
// time, on any thread.
#pragma once

#include <windows.h>

#include "base/handle.h"

namespace kelozipto {

// Called by a reader that gives the provider in its own process a duplicate of its event, which
// then has no handle elsewhere. The last few are kept until the provider takes them.
void ExpectOwnRequester(HANDLE duplicate);

class RequesterEvent {
 public:
  // Empty unless the handle proves to be a requester's, and no other owner has it.
  explicit RequesterEvent(HANDLE handle);

  bool IsTaken() const { return static_cast<bool>(handle_); }

  // Tells the requester that its data is written. Without this, its wait runs out.
  void Set();

 private:
  // Closes the handle and lets it be taken again, in one step.
  static void Close(HANDLE handle);

  Unique<HANDLE, Close> handle_;
};

}  // namespace kelozipto
