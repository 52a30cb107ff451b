// Optimisation runs of the built library, on real programs and services.
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/text.h"
#include "support/sample_program.h"
#include "support/sample_service.h"
#include "support/siblings.h"
#include "system/manager_window.h"
#include "system/patient_close.h"
#include "system/running_host.h"

namespace kelozipto::test {
namespace {

using enum Progress;

constexpr DWORD kTerminated = 99;

TEST_CASE("a run closes the chosen programs, stops the chosen service and reports every step") {
  const SampleProgram polite{L"polite.exe"};
  const PatientClose patience{polite};
  const SampleProgram stubborn{L"stubborn.exe", {sample::kIgnoreClose}};
  const SampleProgram unchecked{L"unchecked.exe"};
  const SampleProgram bystander{L"polite.exe"};
  const SampleService updater{L"Updater"};
  const SampleService other{L"Other"};
  RunningHost host;

  const ProcDataRecord programs[] = {Choose(polite), Choose(unchecked, FALSE), Choose(stubborn)};
  const SvcDataRecord services[] = {{.checked = TRUE, .name = L"Updater"}, {.name = L"Other"}};
  REQUIRE(host.AddProcData(programs, std::size(programs)));
  REQUIRE(host.AddServiceData(services, std::size(services)));
  REQUIRE(host.AddSystemOptm(kRunReportMemoryStep | kRunClosePrograms | kRunTrimWorkingSets |
                             kRunTrimForGame | kRunStopServices));
  const RunReport report = host.Run(host.DoOptm);

  CHECK(report.steps == Steps{kStarted, kMemoryCleaned, kProgram, kProgram, kWorkingSetsTrimmed,
                              kTrimmedForGame, kService, kFinished});
  REQUIRE(report.items.size() == 3);
  CHECK(report.items[0].pid == polite.Pid());
  CHECK(FieldText(report.items[0].name) == L"polite.exe");
  CHECK(report.items[1].path == stubborn.Path());
  CHECK(report.items[2].pid == kHostServicePid);
  CHECK(report.items[2].name == updater.Name());
  CHECK(report.memory.availableBefore > 0);
  CHECK(report.memory.availableAfter > 0);

  CHECK(polite.WaitForExit() == sample::kSampleExitCode);
  CHECK(stubborn.WaitForExit() == kTerminated);
  CHECK(updater.WaitForState(SERVICE_STOPPED));
  CHECK(unchecked.IsRunning());
  CHECK(bystander.IsRunning());
  CHECK(other.State() == SERVICE_RUNNING);
}

TEST_CASE("a request during a run is refused, and the run ends as it would have") {
  const SampleProgram first{L"first.exe"};
  const SampleProgram late{L"late.exe"};
  RunningHost host;
  const ProcDataRecord chosen = Choose(first);
  const ProcDataRecord tooLate = Choose(late);
  host.AddProcData(&chosen, 1);
  host.AddSystemOptm(kRunClosePrograms);
  {
    const HeldMessage held{ManagerMessage::kItemOptimized};
    host.Request(host.DoOptm);
    held.AwaitArrival();
    CHECK_FALSE(host.FastOptm2(host.window.Handle(), host.kAnswer));
    CHECK_FALSE(host.DoOptm(host.window.Handle(), host.kAnswer));
  }
  CHECK(host.AwaitEnd().steps == Steps{kStarted, kProgram, kFinished});

  // The lists of an earlier request do not outlast a run that makes its own; its flags do.
  host.AddProcData(&tooLate, 1);
  CHECK(host.Run(host.FastOptm).steps == Steps{kStarted, kWorkingSetsTrimmed, kFinished});
  CHECK(host.Run(host.DoOptm).steps == Steps{kStarted, kWorkingSetsTrimmed, kFinished});
  CHECK(late.IsRunning());
}

TEST_CASE("what the host hands over and never runs is kept only up to a limit, the latest") {
  const SampleProgram gone{L"gone.exe"};
  const SampleProgram last{L"last.exe"};
  const PatientClose patience{last};
  RunningHost host;
  gone.End();
  const ProcDataRecord program = Choose(gone);
  // As often as a user who opens the list and cancels, many times over.
  for (int opened = 0; opened < 1100; ++opened) host.AddProcData(&program, 1);
  const ProcDataRecord lastChosen = Choose(last);
  host.AddProcData(&lastChosen, 1);
  host.AddSystemOptm(kRunClosePrograms);

  const RunReport report = host.Run(host.DoOptm);
  CHECK(std::ranges::count(report.steps, kProgram) == 1024);
  REQUIRE(!report.items.empty());
  CHECK(report.items.back().pid == last.Pid());
  CHECK(last.WaitForExit() == sample::kSampleExitCode);
}

TEST_CASE("the gate is free after runs whose program, service or reply window is gone") {
  const SampleProgram gone{L"gone.exe"};
  RunningHost host;
  gone.End();
  const ProcDataRecord program = Choose(gone);
  const SvcDataRecord service{.checked = TRUE, .name = L"NoSuchService"};
  host.AddProcData(&program, 1);
  host.AddServiceData(&service, 1);
  host.AddSystemOptm(kRunClosePrograms | kRunStopServices | kRunCleanWindows);
  CHECK(host.Run(host.DoOptm).steps == Steps{kStarted, kProgram, kService, kFinished});
  CHECK(WaitUntil([] { return ReadSiblingLog(kKillToolLog).size() == 1; }));

  const HWND closed = RecordingWindow{L"Closed"}.Handle();
  for (const HWND window : {closed, HWND{}}) {
    for (const auto request : {host.DoOptm, host.FastOptm2, host.FastOptmSimulate}) {
      CHECK(request(window, host.kAnswer));
      host.Sync();
    }
  }
  CHECK(host.Run(host.FastOptm).steps.back() == kFinished);
}

TEST_CASE("the game-mode run goes by the game levels, and KillProcess by the rule's group") {
  Rate(L"chat.exe", R"(name="Chat" adv="1" gameadv="3")");
  Rate(L"voice.exe", R"(name="Voice" adv="3" gameadv="1" groupname="Talk")");
  Rate(L"relay.exe", R"(name="Relay" adv="3" gameadv="1" groupname="Talk")");
  const SampleProgram chat{L"chat.exe"};
  const SampleProgram voice{L"voice.exe"};
  const SampleProgram relay{L"relay.exe"};
  const SampleProgram bystander{L"bystander.exe"};
  RunningHost host;
  host.ScanUntil(3);

  CHECK(host.Run(host.FastOptmForGameMode).steps ==
        Steps{kStarted, kMemoryCleaned, kProgram, kTrimmedForGame, kFinished});
  CHECK(chat.WaitForExit());
  CHECK(voice.IsRunning());
  CHECK(relay.IsRunning());

  const DWORD pid = voice.Pid();
  host.KillProcess(voice.Path().c_str(), &pid, 1);
  CHECK(voice.WaitForExit() == kTerminated);
  CHECK(relay.WaitForExit() == kTerminated);
  CHECK(bystander.IsRunning());
}

TEST_CASE("a chosen id that another program has by now closes nothing") {
  const SampleProgram successor{L"successor.exe"};
  RunningHost host;
  ProcDataRecord chosen = Choose(successor);
  CopyToField(chosen.path, L"C:\\Programs\\ended.exe");
  host.AddProcData(&chosen, 1);
  host.AddSystemOptm(kRunClosePrograms);

  CHECK(host.Run(host.DoOptm).steps == Steps{kStarted, kProgram, kFinished});
  CHECK(successor.IsRunning());
}

}  // namespace
}  // namespace kelozipto::test
