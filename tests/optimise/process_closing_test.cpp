#include "optimise/process_closing.h"

#include <windows.h>

#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/library.h"
#include "base/registry.h"
#include "base/scope_exit.h"
#include "base/system_processes.h"
#include "base/text.h"
#include "optimise/optimise_worker.h"
#include "support/object_type.h"
#include "support/patient_clock.h"
#include "support/sample_program.h"
#include "support/siblings.h"

namespace kelozipto::test {
namespace {

// What a stored record would say of an earlier process that had the same id.
ProcessIdentity EarlierOwnerOfId(const OwnedProcess& process) {
  return {process.Pid(), process.Identity().creationTime - 1};
}

// Access rules written as in SDDL. A handle that is open keeps its rights.
using AccessRules = std::unique_ptr<void, decltype(&LocalFree)>;

AccessRules MakeAccessRules(const wchar_t* dacl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  REQUIRE(ConvertStringSecurityDescriptorToSecurityDescriptorW(dacl, SDDL_REVISION_1, &descriptor,
                                                               nullptr));
  return {descriptor, LocalFree};
}

void SetAccessRules(const OwnedProcess& process, const wchar_t* dacl) {
  REQUIRE(SetKernelObjectSecurity(process.Handle(), DACL_SECURITY_INFORMATION,
                                  MakeAccessRules(dacl).get()));
}

void SetAccessRules(const RegistryKey& key, const wchar_t* dacl) {
  REQUIRE(RegSetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, MakeAccessRules(dacl).get()) ==
          ERROR_SUCCESS);
}

// The kill tools that run, each opened to have its handles copied.
std::vector<UniqueHandle> OpenKillTools() {
  std::vector<UniqueHandle> tools;
  const std::optional<SystemProcessList> processes = SystemProcessList::Take();
  REQUIRE(processes);
  for (const SystemProcess& process : *processes) {
    if (!EqualsNoCase(process.imageName, L"Dozered.exe")) continue;
    tools.emplace_back(OpenProcess(PROCESS_DUP_HANDLE, FALSE, process.pid));
    REQUIRE(tools.back());
  }
  return tools;
}

bool IsProcessHandle(HANDLE handle) { return ObjectTypeName(handle) == L"Process"; }

// Copies of the handles to processes that `holder` has, found as a stranger finds them.
std::vector<UniqueHandle> CopyProcessHandles(HANDLE holder) {
  constexpr UINT_PTR kHandleStep = 4;
  constexpr UINT_PTR kHandlesProbed = 4096;
  std::vector<UniqueHandle> copies;
  for (UINT_PTR index = 1; index <= kHandlesProbed; ++index) {
    UniqueHandle copy;
    if (DuplicateHandle(holder, reinterpret_cast<HANDLE>(index * kHandleStep), GetCurrentProcess(),
                        copy.Put(), 0, FALSE, DUPLICATE_SAME_ACCESS) &&
        IsProcessHandle(copy.Get())) {
      copies.push_back(std::move(copy));
    }
  }
  return copies;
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

TEST_CASE("The kill tool holds a process that grants only the least right until the tool acts") {
  // As a process of another user may grant.
  constexpr wchar_t kWaitOnly[] = L"D:(A;;0x00100000;;;WD)";
  // Those that earlier cases started pass no gate.
  REQUIRE(WaitUntil([] { return OpenKillTools().empty(); }));
  const KillToolGate gate;
  const SampleProgram guarded{L"guarded.exe"};
  SetAccessRules(guarded, kWaitOnly);
  REQUIRE_FALSE(OpenProcessForQuery(guarded.Pid()));

  KillProcessByTool(guarded.Identity());
  const std::vector<UniqueHandle> tools = OpenKillTools();
  REQUIRE(tools.size() == 1);
  const std::vector<UniqueHandle> held = CopyProcessHandles(tools[0].Get());
  // The one that ends with the program is a handle to it.
  guarded.End();
  CHECK(std::ranges::count_if(held, [](const UniqueHandle& handle) {
          return WaitForSingleObject(handle.Get(), 0) == WAIT_OBJECT_0;
        }) == 1);
}

TEST_CASE("The shell is ended only when Windows will start it again") {
  constexpr wchar_t kWinlogon[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
  constexpr wchar_t kNoValueWriting[] = L"D:(D;;0x2;;;WD)(A;;0xF003F;;;WD)";
  constexpr wchar_t kAnyAccess[] = L"D:(A;;0xF003F;;;WD)";
  const auto openWinlogon = [&](REGSAM view) {
    return RegistryKey::Create(HKEY_LOCAL_MACHINE, kWinlogon,
                               KEY_READ | KEY_WRITE | WRITE_DAC | view);
  };
  const RegistryKey keys[] = {openWinlogon(0), openWinlogon(KEY_WOW64_64KEY)};
  const auto setRules = [&](const wchar_t* dacl) {
    for (const RegistryKey& key : keys) SetAccessRules(key, dacl);
  };
  for (const RegistryKey& key : keys) REQUIRE(key.WriteDword(L"AutoRestartShell", 0));

  {
    // A host without the right to write the value.
    setRules(kNoValueWriting);
    const ScopeExit restore{[&] { setRules(kAnyAccess); }};
    const SampleProgram shell{L"explorer.exe"};
    CHECK_FALSE(KillExplorer(shell.Identity()));
    CHECK(shell.IsRunning());
  }
  for (const RegistryKey& key : keys) CHECK(key.ReadDword(L"AutoRestartShell") == 0u);

  const SampleProgram shell{L"shell.exe"};
  CHECK(KillExplorer(shell.Identity()));
  CHECK(shell.WaitForExit() == kTerminatedExitCode);
  for (const RegistryKey& key : keys) CHECK(key.ReadDword(L"AutoRestartShell") == 1u);

  // A sender that names no image still has the shell ended as the shell.
  for (const RegistryKey& key : keys) REQUIRE(key.WriteDword(L"AutoRestartShell", 0));
  const SampleProgram unnamed{L"explorer.exe"};
  KillJobRecord job;
  CHECK(AddProcessToKillJob(unnamed.Identity(), L"", job) == KillOffer::kShellEnded);
  CHECK(job.processes.empty());
  CHECK(unnamed.WaitForExit() == kTerminatedExitCode);
  for (const RegistryKey& key : keys) CHECK(key.ReadDword(L"AutoRestartShell") == 1u);
}

}  // namespace kelozipto::test
