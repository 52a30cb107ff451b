#include "optimise/process_closing.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/registry.h"
#include "base/text.h"
#include "support/patient_clock.h"
#include "support/sample_program.h"
#include "support/siblings.h"

namespace kelozipto::test {
namespace {

// What a stored record would say of an earlier process that had the same id.
ProcessIdentity EarlierOwnerOfId(const OwnedProcess& process) {
  return {process.Pid(), process.Identity().creationTime - 1};
}

}  // namespace

TEST_CASE("A program that obeys ends by itself, and any other is terminated") {
  const struct {
    Arguments arguments;
    CloseMode mode;
    DWORD exitCode;
  } cases[] = {
      {{}, CloseMode::kAskToClose, sample::kSampleExitCode},
      {{sample::kIgnoreClose, sample::kObeyEndSession},
       CloseMode::kAskToClose,
       sample::kSampleExitCode},
      {{sample::kIgnoreClose}, CloseMode::kAskToClose, kTerminatedExitCode},
      {{sample::kNoWindow}, CloseMode::kAskToClose, kTerminatedExitCode},
      {{}, CloseMode::kEndSession, kTerminatedExitCode},
  };
  const SampleProgram bystander{L"closed.exe"};
  for (const auto& [arguments, mode, exitCode] : cases) {
    const SampleProgram program{L"closed.exe", arguments};
    // A busy machine can keep a willing program past its half second, so that one is waited for.
    std::optional<PatientClock> clock;
    if (exitCode == sample::kSampleExitCode) clock.emplace();
    CHECK(IsProcessStillRunning(program.Identity()));
    CHECK(CloseProcessWindows(program.Identity(), mode));
    CHECK(program.WaitForExit() == exitCode);

    // The test still holds a handle to it.
    CHECK_FALSE(IsProcessStillRunning(program.Identity()));
    CHECK(TerminateSameProcess(program.Identity()));
    CHECK(CloseProcessGracefully(program.Identity(), mode));
  }
  CHECK(bystander.IsRunning());
}

TEST_CASE("A process that has only inherited an id is touched by nothing") {
  const SampleProgram heir{L"heir.exe", {sample::kObeyEndSession}};
  for (const ProcessIdentity stale : {EarlierOwnerOfId(heir), ProcessIdentity{heir.Pid(), 0}}) {
    CHECK_FALSE(IsProcessStillRunning(stale));
    CHECK(TerminateSameProcess(stale));
    CHECK(CloseProcessGracefully(stale, CloseMode::kAskToClose));
    CHECK(CloseProcessGracefully(stale, CloseMode::kEndSession));
    CHECK(KillExplorer(stale));
    CHECK_FALSE(ForceKillProcesses({&stale, 1}, Event{}));
    KillProcessByTool(stale);
  }

  const auto linesBefore = ReadSiblingLog(kKillToolLog).size();
  const SampleProgram victim{L"victim.exe"};
  KillProcessByTool(victim.Identity());
  CHECK(victim.WaitForExit() == kTerminatedExitCode);
  const std::vector<std::wstring> log = ReadSiblingLog(kKillToolLog);
  REQUIRE(log.size() == linesBefore + 1);
  CHECK(log.back().ends_with(Format(L"Dozered.exe\"  /kill=%d|", victim.Pid())));
  CHECK(heir.IsRunning());
}

TEST_CASE("The force-kill library gets only the survivors, and none after a cancellation") {
  const SampleProgram survivor{L"survivor.exe"};
  const SampleProgram heir{L"heir.exe"};
  const ProcessIdentity processes[] = {EarlierOwnerOfId(heir), survivor.Identity()};
  const Event cancel;

  cancel.Set();
  CHECK_FALSE(ForceKillProcesses(processes, cancel));
  CHECK(survivor.IsRunning());

  cancel.Reset();
  CHECK(ForceKillProcesses(processes, cancel));
  CHECK(survivor.WaitForExit());
  CHECK(heir.IsRunning());
}

TEST_CASE("Windows is told to restart the shell before that is ended") {
  const auto openWinlogon = [](REGSAM view) {
    return RegistryKey::Create(HKEY_LOCAL_MACHINE,
                               L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                               KEY_READ | KEY_WRITE | view);
  };
  const RegistryKey keys[] = {openWinlogon(0), openWinlogon(KEY_WOW64_64KEY)};
  for (const RegistryKey& key : keys) REQUIRE(key.WriteDword(L"AutoRestartShell", 0));
  const SampleProgram shell{L"shell.exe"};

  CHECK(KillExplorer(shell.Identity()));

  CHECK(shell.WaitForExit() == kTerminatedExitCode);
  for (const RegistryKey& key : keys) CHECK(key.ReadDword(L"AutoRestartShell") == 1u);
}

}  // namespace kelozipto::test
