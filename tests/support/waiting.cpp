#include "support/waiting.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace kelozipto::test {
namespace {

constexpr auto kPollInterval = 20ms;

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, Milliseconds limit) {
  const Tick start{GetTickCount()};
  while (!condition()) {
    if (Tick{GetTickCount()} - start >= limit) return false;
    Sleep(ToTimeout(kPollInterval));
  }
  return true;
}

void Require(bool succeeded, std::string_view step) {
  if (succeeded) return;
  const DWORD error = GetLastError();
  throw std::runtime_error{"could not " + std::string{step} + " (last error " +
                           std::to_string(error) + ")"};
}

}  // namespace kelozipto::test
