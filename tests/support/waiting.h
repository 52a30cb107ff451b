// Waiting for what another thread or process does, and giving up on a test. All waits of the test
// helpers run in real time, whatever the library's clock says.
#pragma once

#include <functional>
#include <string_view>

#include "base/clock.h"

namespace kelozipto::test {

// How long anything may take on a heavily loaded machine. Only a failing test waits it out.
inline constexpr Milliseconds kPatience = 60s;

// Polls until `condition` holds. False when it did not within the limit.
[[nodiscard]] bool WaitUntil(const std::function<bool()>& condition,
                             Milliseconds limit = kPatience);

// For a helper that cannot go on: throws, which fails the test case with `step` and the thread's
// last error.
void Require(bool succeeded, std::string_view step);

}  // namespace kelozipto::test
