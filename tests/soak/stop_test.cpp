// TerminateZipto in the middle of things. It gives up after 20 s whatever happens, so what shows a
// stop within the limit is that the window thread has ended by the time it returns.

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/event.h"
#include "base/text.h"
#include "base/thread.h"
#include "frame/manager.h"
#include "kelozipto/kelozipto.h"
#include "model/suite_windows.h"
#include "soak/endpoints.h"
#include "soak/host_threads.h"
#include "support/idle_program.h"
#include "support/test_clock.h"

namespace kelozipto::test {
namespace {

constexpr UINT kAnswer = WM_APP;

struct Host {
  void Start() {
    InitZipto();
    const DWORD id = GetWindowThreadProcessId(CZiptoManager::Instance()->Window(), nullptr);
    windowThread.Reset(OpenThread(SYNCHRONIZE, FALSE, id));
    REQUIRE(windowThread);

    // Requests are served in order, so this answer comes after the start.
    REQUIRE(GetAllData(window.Handle(), kAnswer, 0, FALSE));
    AwaitCode(AllDataReply::kFinished);
    window.Clear();
  }

  template <class Code>
  void AwaitCode(Code code) const {
    window.WaitForMatch([&](const ReceivedMessage& message) {
      return message.wParam == static_cast<WPARAM>(code);
    });
  }

  bool HasStopped() const { return WaitForSingleObject(windowThread.Get(), 0) == WAIT_OBJECT_0; }

  TestClock clock;
  RecordingWindow window;
  UniqueHandle windowThread;
};

TEST_CASE_FIXTURE(Host, "a stop during a run leaves the programs that it has not reached") {
  // Without a window to close, each takes the run half a second.
  constexpr std::size_t kPrograms = 30;
  std::deque<IdleProgram> programs;
  std::vector<ProcDataRecord> records(kPrograms);
  for (ProcDataRecord& record : records) {
    const IdleProgram& program = programs.emplace_back(L"C:\\Programs\\idle.exe");
    record = {.pid = program.Pid(), .checked = TRUE};
    CopyToField(record.path, program.Path());
  }
  Start();
  AddProcData(records.data(), records.size());
  AddSystemOptm(kRunClosePrograms);
  REQUIRE(DoOptm(window.Handle(), kAnswer));
  AwaitCode(Progress::kProgram);

  TerminateZipto();
  CHECK(HasStopped());
  CHECK_FALSE(programs.front().IsRunning());
  CHECK(programs.back().IsRunning());
  CHECK_FALSE(FastOptm(window.Handle(), kAnswer));
}

TEST_CASE_FIXTURE(Host, "a stop during scans ends them, and releases those who wait for one") {
  const RecordingWindow netmon{kNetmonMainWindowClass};
  // Each scan begins with a question to this window, which holds it up for as long as it can.
  const Event stopped;
  RecordingWindow companion{kNetmonCompanionWindowClass};
  companion.AnswerWith(kNetmonStateMessage, [&](const ReceivedMessage&) { return stopped.Wait(); });
  Start();

  std::deque<Thread> askers;
  for (const auto create : {CreateOptmScanEngine, CreateUnistallScanEngine}) {
    askers.emplace_back().Start([create] {
      Held<IOptmScanEngine> { create() } -> Scan(5000);
    });
  }
  for (int scan = 0; scan < 3; ++scan) {
    CHECK(GetAllData(window.Handle(), kAnswer, kCollectPrograms | kCollectServices, FALSE));
  }
  AwaitCode(AllDataReply::kFinished);

  TerminateZipto();
  CHECK(HasStopped());
  stopped.Set();
  for (const Thread& asker : askers) CHECK(asker.Join(kPatience));
}

TEST_CASE_FIXTURE(Host, "a stop breaks off a transfer to a server that has stalled") {
  const std::string path = "/client/query2";
  LoopbackServer server;
  server.Serve(path, "");
  UseAsCloud(server);
  Start();
  clock.Advance(3min);
  REQUIRE(WaitUntil([&] {
    return std::ranges::any_of(server.Requests(), [&](const std::string& request) {
      return request.find(path) != std::string::npos;
    });
  }));

  TerminateZipto();
  CHECK(HasStopped());
  // The transfer's thread has ended too, and was not merely given up on.
  CHECK(CZiptoManager::Instance()->Tasks().Stop());
}

}  // namespace
}  // namespace kelozipto::test
