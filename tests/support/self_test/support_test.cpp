// The helpers behave as the other tests take for granted.

#include <windows.h>

#include <psapi.h>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/system_processes.h"
#include "base/window.h"
#include "support/recording_window.h"
#include "support/sample_program.h"
#include "support/sample_service.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

bool Answers(HWND window, UINT message, Milliseconds limit = kPatience) {
  return SendWithTimeout(window, message, 0, 0, SMTO_BLOCK, limit).has_value();
}

TEST_CASE("A sample obeys or ignores a request to close, and ends with its owner") {
  const SampleProgram polite{L"polite.exe"};
  CHECK(GetProcessExeName(polite.Pid()) == L"polite.exe");
  CHECK(IsWindowVisible(polite.Window()));
  PostMessageW(polite.Window(), WM_CLOSE, 0, 0);
  CHECK(polite.WaitForExit() == sample::kSampleExitCode);

  ProcessIdentity identity;
  {
    const SampleProgram stubborn{L"polite.exe", {sample::kIgnoreClose}};
    identity = stubborn.Identity();
    CHECK(Answers(stubborn.Window(), WM_CLOSE));
    CHECK(IsSameProcess(identity));
  }
  CHECK_FALSE(IsSameProcess(identity));
}

TEST_CASE("A sample misbehaves as it is told to") {
  const SampleProgram hung{L"hung.exe", {sample::kHung}};
  const SampleProgram slow{L"slow.exe", {sample::kToolWindow, AnsweringAfter(300ms)}};
  const SampleProgram heavy{L"heavy.exe", {sample::kNoWindow, sample::kBurnCpu, HoldingMib(200)}};

  CHECK((GetWindowLongW(slow.Window(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0);
  const Tick start = Tick::Now();
  CHECK(Answers(slow.Window(), WM_NULL));
  CHECK(start.Elapsed() >= 250ms);

  CHECK(heavy.Window() == nullptr);
  PROCESS_MEMORY_COUNTERS memory{};
  CHECK(GetProcessMemoryInfo(heavy.Handle(), &memory, sizeof memory));
  CHECK(memory.WorkingSetSize >= 200u << 20);
  // From the list: under Wine, GetProcessTimes gives the caller's times for any process.
  CHECK(WaitUntil([&] {
    const auto processes = SystemProcessList::Take().value();
    return processes.Find(heavy.Pid())->userTime >= 2 * kFileTimeUnitsPerSecond;
  }));
  heavy.End();

  CHECK(WaitUntil([&] { return IsHungAppWindow(hung.Window()); }));
}

TEST_CASE("A sample service stops, with or without its process, and frees its name") {
  {
    const SampleService polite{L"Polite"};
    const SampleService lingering{L"Lingering", {sample::kLinger}, {polite.Name()}};
    CHECK(GetProcessExeName(lingering.Pid()) == L"Lingering.exe");

    CHECK(lingering.Stop());
    CHECK(lingering.WaitForState(SERVICE_STOPPED));
    CHECK(polite.Stop());
    CHECK(polite.WaitForExit().has_value());
    CHECK(lingering.IsRunning());
  }
  SampleService{L"Polite"}.End();
  CHECK(SampleService{L"Polite"}.State() == SERVICE_RUNNING);
}

TEST_CASE("A recording window notes what it is told, in order, and answers as scripted") {
  RecordingWindow window{L"Recorder", L"Title"};
  const RecordingWindow hidden{L"Recorder", L"Hidden", RecordingWindow::kMessageOnly};
  CHECK(FindWindowW(L"Recorder", L"Title") == window.Handle());
  CHECK(FindWindowExW(HWND_MESSAGE, nullptr, L"Recorder", nullptr) == hidden.Handle());

  window.Answer(WM_COPYDATA, 5);
  CHECK(SendCopyData(window.Handle(), 9, AsBytes(DWORD{1234}), SMTO_BLOCK, kPatience) == 5);
  PostMessageW(window.Handle(), WM_APP, 1, 2);

  const auto messages = window.Received();
  REQUIRE(messages.size() == 2);
  CHECK(messages[0].code == 9);
  CHECK(messages[0].Record<DWORD>() == 1234);
  CHECK(messages[1].lParam == 2);
  CHECK(hidden.Received().empty());
}

TEST_CASE("A verdict is written where the query library looks for it") {
  GiveVerdict(L"Updater.EXE", "program");
  GiveVerdict(L"Updater", "service");
  CHECK(ReadTextFile(MakeSuitePath(L"deepscan\\verdicts\\updater.exe.xml")) == "program");
  CHECK(ReadTextFile(MakeSuitePath(L"deepscan\\verdicts\\updater.service.xml")) == "service");
}

}  // namespace
}  // namespace kelozipto::test
