// The manager, linked in and started on a clock that the test advances.
#pragma once

#include <windows.h>

#include <iterator>
#include <optional>
#include <string>

#include "frame/manager.h"
#include "kelozipto/kelozipto.h"
#include "support/test_clock.h"
#include "support/waiting.h"

namespace kelozipto::test {

class ManagerFixture {
 public:
  explicit ManagerFixture(Tick start = Tick{1'000'000}) : clock{start} {}
  ~ManagerFixture() { TerminateZipto(); }

  // Returns once the start is complete.
  static void Start() {
    InitZipto();
    Require(WaitUntil([] { return Manager().IsInitialised(); }), "start the manager");
  }

  static CZiptoManager& Manager() { return *CZiptoManager::Instance(); }

  static bool HasVerdict(const std::wstring& path) {
    wchar_t name[32];
    return GeDisplayNameByFilePath(path.c_str(), name, std::size(name));
  }

  std::optional<Milliseconds> Period(TimerId timer) const {
    return clock.TimerPeriod(Manager().Window(), static_cast<UINT_PTR>(timer));
  }

  // For a test in which they have no part: hours of them would take long.
  void StopTicks() { clock.StopTimer(Manager().Window(), static_cast<UINT_PTR>(TimerId::kTick)); }

  static void Fire(TimerId timer) {
    SendMessageW(Manager().Window(), WM_TIMER, static_cast<WPARAM>(timer), 0);
  }

  // After StopTicks: a tick a second, as the real timer gives them.
  void PassSeconds(int seconds) {
    while (seconds-- > 0) {
      clock.Advance(1s);
      Fire(TimerId::kTick);
    }
  }

  TestClock clock;
};

}  // namespace kelozipto::test
