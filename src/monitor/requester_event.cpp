#include "monitor/requester_event.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <set>

#include "base/lock.h"
#include "base/shared_event.h"

namespace kelozipto {
namespace {

// More than ever wait at once: each of the readers waits for one answer at a time.
constexpr std::size_t kMaxExpected = 64;
// The system gives out handles as multiples of 4 and ignores the low bits of a value, so a value
// with them set names a handle under a second number, which the owners would not know for theirs.
constexpr UINT_PTR kHandleTagBits = 3;

struct Handles {
  std::deque<HANDLE> expected;
  // Bounded by the owners, of which the provider keeps only so many.
  std::set<HANDLE> taken;
};

// A handle is checked and taken, and closed and let go, under the one lock: a value that is let go
// before it is closed could be taken by a second owner, and one that is closed before it is let go
// could pass to another object and be taken for it.
Guarded<Handles>& TakenHandles() {
  static Guarded<Handles>& handles = *new Guarded<Handles>;
  return handles;
}

bool TakeExpected(Handles& handles, HANDLE handle) {
  const auto found = std::ranges::find(handles.expected, handle);
  if (found == handles.expected.end()) return false;
  handles.expected.erase(found);
  return true;
}

}  // namespace

void ExpectOwnRequester(HANDLE duplicate) {
  const auto handles = TakenHandles().Lock();
  if (handles->expected.size() >= kMaxExpected) handles->expected.pop_front();
  handles->expected.push_back(duplicate);
}

RequesterEvent::RequesterEvent(HANDLE handle) {
  const auto handles = TakenHandles().Lock();
  if (!handle || (reinterpret_cast<UINT_PTR>(handle) & kHandleTagBits) != 0 ||
      handles->taken.contains(handle)) {
    return;
  }
  if (!TakeExpected(*handles, handle) && !MayBeRequestersEvent(InspectHandle(handle))) return;
  handles->taken.insert(handle);
  handle_.Reset(handle);
}

void RequesterEvent::Set() {
  if (handle_) SetEvent(handle_.Get());
  handle_.Reset();
}

void RequesterEvent::Close(HANDLE handle) {
  const auto handles = TakenHandles().Lock();
  CloseHandle(handle);
  handles->taken.erase(handle);
}

}  // namespace kelozipto
