#include "cloud/exe_start_watch.h"

#include <string>

#include <doctest/doctest.h>

#include "base/bytes.h"
#include "cloud/popup_counts.h"
#include "cloud/query_service.h"
#include "kelozipto/records.h"
#include "monitor/disk_io_monitor.h"
#include "monitor/load_watch.h"
#include "monitor/process_io_totals.h"
#include "monitor/window_response.h"
#include "support/recording_window.h"
#include "support/sample_program.h"
#include "support/start_info.h"
#include "support/verdict_fixture.h"

namespace kelozipto::test {
namespace {

struct WatchFixture : VerdictFixture, IItemCallback, IProcessEventHandler, IWatchSummary {
  WatchFixture() {
    service.Init(*this, *this,
                 {commandLines, *this, diskIo, windows, ioTotals, GetPopupStatsMap(), cache});
  }

  void OnItemReply(const ICloudScanItem&, std::wstring_view) override {}
  void OnProcessEvent(const ProcessEventRecord&) override {}
  WatchSummary GetWatchSummary() const override { return {}; }

  ScriptedCommandLines commandLines;
  CLoadWatch loadWatch;
  CDiskIoMonitor diskIo{loadWatch};
  CWndResponseManager windows{loadWatch};
  ProcessIoTotals ioTotals;
  CCloudQueryService service;
  CExeStartWatchList watch{service};
  RecordingWindow window;
};

TEST_CASE_FIXTURE(WatchFixture,
                  "A start is announced when the path, product and signer all match") {
  const std::wstring game = InstallSample(L"Games\\Chess.exe");
  const struct {
    StartInfo info;
    std::wstring path;
    bool announced;
  } cases[] = {{{L"games/CHESS", nullptr, L"", L"go"}, game, true},
               {{L"chess", L"sample prod", L"COMPANY", L"go"}, game, true},
               {{L"chess", L"Other", L"", L"go"}, game, false},
               {{L"chess", L"", L"Other", L"go"}, game, false},
               {{L"chess", L"Sample", L"", L"go"}, L"C:\\Missing\\chess.exe", false},
               {{L"draughts", L"", L"", L"go"}, game, false},
               {{nullptr, L"", L"", L"go"}, game, false}};
  for (const auto& [info, path, announced] : cases) {
    window.Clear();
    watch.Reset(window.Handle());
    watch.Add(&info);
    watch.OnProcessStart({.started = true, .imagePath = path});
    CHECK(window.Received().size() == (announced ? 1 : 0));
  }
}

TEST_CASE_FIXTURE(WatchFixture, "The first matching record gives the notice, and an exit none") {
  const StartInfo first{L"a.exe", L"", L"", L"first"};
  const StartInfo second{L".exe", L"", L"", L"second"};
  watch.Reset(window.Handle());
  watch.Add(nullptr);
  watch.Add(&first);
  watch.Add(&second);
  watch.OnProcessStart({.started = false, .imagePath = L"C:\\a.exe"});
  watch.OnProcessStart({.started = true, .imagePath = L"C:\\a.exe"});

  const auto notices = window.Received();
  REQUIRE(notices.size() == 1);
  CHECK(notices[0].code == 0x720);
  CHECK(notices[0].data.size() == sizeof L"first");
  CHECK(WideTextIn(notices[0].data) == L"first");
}

}  // namespace
}  // namespace kelozipto::test
