#include "monitor/window_response.h"

#include <atomic>

#include <doctest/doctest.h>

#include "monitor/load_watch.h"
#include "support/recording_window.h"
#include "support/sample_program.h"
#include "support/siblings.h"
#include "support/test_clock.h"

namespace kelozipto::test {
namespace {

TEST_CASE("a pass notes slow answers, and nothing of a window that outlasts the limit") {
  CLoadWatch settings;
  settings.maxSlowTime = ToTimeout(kPatience);
  settings.lowSlowTime = 100;
  CWndResponseManager monitor{settings};
  const SampleProgram slow{L"slow.exe", {AnsweringAfter(300ms)}};

  monitor.MeasureWindows();
  CHECK(monitor.GetSlowResponse(slow.Pid()) >= 250u);
  CHECK(monitor.GetLastResponse(slow.Pid()));

  settings.lowSlowTime = settings.maxSlowTime.load();
  monitor.MeasureWindows();
  CHECK_FALSE(monitor.GetSlowResponse(slow.Pid()));
  CHECK(monitor.GetLastResponse(slow.Pid()));

  const SampleProgram hung{L"hung.exe", {sample::kHung}};
  slow.End();
  CHECK_FALSE(monitor.GetLastResponse(slow.Pid()));  // Its id is free for another process now.

  settings.maxSlowTime = 50;
  monitor.MeasureWindows();
  CHECK_FALSE(monitor.GetLastResponse(hung.Pid()));
}

// A top-level window that takes 450 ms by the test's clock to answer.
class SluggishWindow {
 public:
  explicit SluggishWindow(TestClock& clock) {
    clock_ = &clock;
    answers_ = 0;
    original_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window_.Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Procedure)));
  }

  int Answers() const { return answers_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NULL) {
      clock_->Advance(450ms);
      ++answers_;
    }
    return CallWindowProcW(original_, window, message, wParam, lParam);
  }

  static inline TestClock* clock_;
  static inline std::atomic<WNDPROC> original_;
  static inline std::atomic<int> answers_;
  RecordingWindow window_;
};

TEST_CASE("the thread measures in passes, from the settings' arrival to the stop") {
  TestClock clock;
  const SluggishWindow window{clock};
  CLoadWatch settings;
  settings.slowWndEnabled = true;
  settings.maxSlowTime = ToTimeout(kPatience);
  const Milliseconds pause{settings.slowWndScanTime.load()};
  CWndResponseManager monitor{settings};

  SUBCASE("the settings come first") {
    monitor.OnSettingsArrived();
    monitor.Start();
  }
  SUBCASE("the settings come later") {
    monitor.Start();
    REQUIRE(clock.AwaitWaiter(5min));
    CHECK(window.Answers() == 0);
    monitor.OnSettingsArrived();
  }
  REQUIRE(clock.AwaitWaiter(pause));
  CHECK(monitor.GetSlowResponse(GetCurrentProcessId()) == 450u);

  clock.Advance(pause);
  CHECK(WaitUntil([&] { return window.Answers() == 2; }));
  CHECK(WaitUntil([&] { return monitor.Stop(); }));
}

TEST_CASE("nothing is measured while it is switched off or the companions are too old") {
  TestClock clock;
  const SluggishWindow window{clock};
  CLoadWatch settings;
  std::optional<MissingSibling> companion;
  SUBCASE("switched off") {}
  SUBCASE("too old") {
    settings.slowWndEnabled = true;
    companion.emplace(L"netmon\\netmpgame.dll");
  }
  CWndResponseManager monitor{settings};
  monitor.OnSettingsArrived();
  monitor.Start();
  CHECK(WaitUntil([&] { return !monitor.IsRunning(); }));
  CHECK(window.Answers() == 0);
}

}  // namespace
}  // namespace kelozipto::test
