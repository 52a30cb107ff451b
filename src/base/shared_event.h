// Whether a handle value that came in another process's message names an event that some other
// process holds too. A requester duplicates its own event into this process and keeps its handle
// while it waits for it to be set; a value that was guessed or mistaken names one of this
// process's own handles, or none, and must not be touched. Any thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <span>

namespace kelozipto {

// One row of the system's table of open handles.
struct HandleEntry {
  std::uintptr_t object = 0;  // The kernel's address; 0 where the system does not tell it.
  DWORD pid = 0;
  std::uintptr_t handle = 0;
  USHORT typeIndex = 0;
};

// Decides from the table. Where it hides the objects' addresses, the object's count of handles
// (`handleCount`) is set against those of this process that `isSameObject` finds among its own.
bool IsHeldByAnotherProcess(std::span<const HandleEntry> table, DWORD self, HANDLE handle,
                            ULONG handleCount,
                            const std::function<bool(HANDLE, HANDLE)>& isSameObject);

// False also when the system cannot tell.
bool IsEventSharedWithAnotherProcess(HANDLE handle);

}  // namespace kelozipto
