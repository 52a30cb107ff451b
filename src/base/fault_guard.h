// Survives a fault (an access violation, a division by zero, any structured exception) in code that
// is not ours, or in reading memory that is not ours. C++ exceptions are stopped too. Guards nest,
// and each thread's are its own.
//
// A fault skips the destructors of whatever the guarded code had built, so take locks and create
// owners outside the guard and keep only the risky call inside.
#pragma once

#include <type_traits>
#include <utility>

namespace kelozipto {

// The form without templates that the two below are built on.
bool RunGuarded(void (*action)(void*), void* context) noexcept;

// False when `action` faulted or threw.
template <class Action>
bool RunGuarded(Action action) noexcept {
  return RunGuarded([](void* context) { (*static_cast<Action*>(context))(); }, &action);
}

// The result of `action`, or `fallback` when it faulted or threw.
template <class Action, class Result = std::invoke_result_t<Action>>
Result GuardedCall(std::type_identity_t<Result> fallback, Action&& action) noexcept {
  Result result = std::move(fallback);
  RunGuarded([&] { result = action(); });
  return result;
}

}  // namespace kelozipto
