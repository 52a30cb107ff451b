#include "monitor/requester_event.h"

#include <algorithm>
#include <cstddef>
#include <deque>

#include "base/lock.h"

namespace kelozipto {
namespace {

// More than ever wait at once: each of the readers waits for one answer at a time.
constexpr std::size_t kMaxExpected = 64;

Guarded<std::deque<HANDLE>>& Expected() {
  static Guarded<std::deque<HANDLE>>& expected = *new Guarded<std::deque<HANDLE>>;
  return expected;
}

bool TakeExpected(HANDLE handle) {
  const auto expected = Expected().Lock();
  const auto found = std::ranges::find(*expected, handle);
  if (found == expected->end()) return false;
  expected->erase(found);
  return true;
}

}  // namespace

void ExpectOwnRequester(HANDLE duplicate) {
  const auto expected = Expected().Lock();
  if (expected->size() >= kMaxExpected) expected->pop_front();
  expected->push_back(duplicate);
}

bool RequesterEvent::IsRequesters(HANDLE handle) {
  return handle && (TakeExpected(handle) || IsEventSharedWithAnotherProcess(handle));
}

}  // namespace kelozipto
