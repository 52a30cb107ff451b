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
#include "system/patient_close.h"
#include "system/stranger_process.h"

namespace kelozipto::test {
namespace {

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
  const PatientClose patience{chosen};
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
