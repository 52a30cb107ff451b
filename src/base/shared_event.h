// Whether a handle value that came in another process's message may name a requester's event. A
// requester creates an unnamed event, duplicates it into this process and keeps its own handle
// while it waits for it to be set. A value that was guessed or mistaken names one of this process's
// own handles, or none, and must not be touched; nor must a named event, which any process that
// knows its name can open and so make look shared. Any thread.
#pragma once

#include <windows.h>

#include <optional>

namespace kelozipto {

// What the system tells of the object behind a handle of this process, each asked on its own, so
// that it costs a few calls whatever the machine runs. Nothing where the system did not answer.
struct HandleFacts {
  bool isHandle = false;
  std::optional<bool> isEvent;
  // Asked only of an event: of some other objects the question never comes back.
  std::optional<bool> isNamed;
  std::optional<ULONG> handleCount;  // Of every process, this one's included.
};

// Refuses only on what is known, so that a query that fails never leaves a requester unanswered.
// The type is the exception: an object of unknown type may be any of the host's, and setting and
// closing it is not harmless; where the general question fails, the event's own query settles it. A
// handle beside the one asked about is taken for another process's: telling it from a second one of
// this process's own would need the system's whole table of handles.
bool MayBeRequestersEvent(const HandleFacts& facts);

HandleFacts InspectHandle(HANDLE handle);

}  // namespace kelozipto
