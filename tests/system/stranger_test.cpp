// The built library, while another program posts and sends its window whatever it likes.
#include <windows.h>

#include <iterator>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/text.h"
#include "support/sample_program.h"
#include "system/listing_host.h"
#include "system/manager_window.h"
#include "system/stranger.h"

namespace kelozipto::test {
namespace {

class Stranger : public OwnedProcess {
 public:
  // Returns once it has posted and sent everything.
  Stranger() {
    const std::wstring path = L"C:\\Samples\\stranger.exe";
    Adopt(StartProgram(path, MakeCommandLine(path, {})));
    Require(WaitUntil([this] { return Window() != nullptr || !IsRunning(); }), "see it post");
    Require(IsRunning(), "keep the stranger alive");
  }

  // Closes it; gives the number of run reports that its window received.
  std::optional<DWORD> RepliesReceived() const {
    PostMessageW(Window(), WM_CLOSE, 0, 0);
    return WaitForExit();
  }

 private:
  static HWND Window() { return FindWindowW(stranger::kWindowClass, stranger::kPostedTitle); }
};

std::vector<Progress> AwaitRun(const ListingHost& host) {
  std::vector<Progress> steps;
  for (const ReceivedMessage& report : host.WaitForCode(Progress::kFinished)) {
    steps.push_back(Progress{report.wParam});
    host.FreePointer(report.Block<void>());
  }
  return steps;
}

TEST_CASE("another program's private messages and timers change nothing, and the host answers") {
  Rate(L"listed.exe", R"(name="Listed" adv="1")");
  const SampleProgram listed{L"listed.exe"};
  const SampleProgram chosen{L"chosen.exe"};
  std::optional<ListingHost> host{std::in_place};
  const HWND manager = FindManagerWindow();
  const UniqueHandle windowThread{
      OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(manager, nullptr))};

  const Stranger stranger;
  host->Sync();
  const auto lists = host->ScanUntil(1);
  CHECK(FindRecord(lists->programs, lists->programCount, L"listed.exe"));

  ProcDataRecord choice{.pid = chosen.Pid(), .checked = TRUE};
  CopyToField(choice.name, L"chosen.exe");
  CopyToField(choice.path, chosen.Path());
  REQUIRE(host->AddProcData(&choice, 1));
  REQUIRE(host->AddSystemOptm(kRunClosePrograms));
  host->window.Clear();
  REQUIRE(host->DoOptm(host->window.Handle(), ListingHost::kAnswer));
  const std::vector<Progress> steps = AwaitRun(*host);
  CHECK(steps == std::vector{Progress::kStarted, Progress::kProgram, Progress::kFinished});
  CHECK(chosen.WaitForExit() == sample::kSampleExitCode);
  CHECK(listed.IsRunning());

  CHECK(stranger.RepliesReceived() == 0u);
  host.reset();
  CHECK(WaitFor(windowThread.Get(), 0ms));
  CHECK_FALSE(FindManagerWindow());
}

}  // namespace
}  // namespace kelozipto::test
