// Stops C++ exceptions at the library's edges: exports, interface operations, window procedures,
// callbacks and threads.
#pragma once

#include <type_traits>
#include <utility>

namespace kelozipto {

// False when `action` threw.
template <class Action>
bool NoThrow(Action&& action) noexcept {
  try {
    std::forward<Action>(action)();
    return true;
  } catch (...) {
    return false;
  }
}

// The result of `action`, or `fallback` when it threw.
template <class Action, class Result = std::invoke_result_t<Action>>
Result NoThrow(std::type_identity_t<Result> fallback, Action&& action) noexcept {
  try {
    return std::forward<Action>(action)();
  } catch (...) {
    return fallback;
  }
}

}  // namespace kelozipto
