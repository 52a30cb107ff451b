#include "base/process.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include <doctest/doctest.h>

#include "base/numbers.h"
#include "base/paths.h"
#include "base/system_facts.h"
#include "base/system_processes.h"
#include "base/text.h"
#include "support/sample_program.h"

namespace kelozipto::test {
namespace {

TEST_CASE("An identity fits one process, and only while it runs") {
  const SampleProgram program{L"identified.exe", {sample::kNoWindow}};
  const ProcessIdentity identity = IdentifyProcess(program.Pid());
  CHECK(IsSameProcess(identity));
  CHECK(OpenSameProcess(identity, PROCESS_TERMINATE));

  for (const std::uint64_t otherTime : {identity.creationTime - 1, std::uint64_t{0}}) {
    CHECK_FALSE(IsSameProcess({identity.pid, otherTime}));
    CHECK_FALSE(OpenSameProcess({identity.pid, otherTime}, PROCESS_TERMINATE));
  }

  // The program's handle keeps the ended process open to anyone.
  program.End();
  CHECK_FALSE(IsSameProcess(identity));
  CHECK(IdentifyProcess(identity.pid).creationTime == 0);
  CHECK_FALSE(IsSameProcess(IdentifyProcess(0xFFFFFFF0)));
}

TEST_CASE("A process that refuses to be opened is identified all the same") {
  const SampleProgram program{L"guarded.exe", {sample::kNoWindow}};
  ACL nobody;
  SECURITY_DESCRIPTOR descriptor;
  InitializeAcl(&nobody, sizeof nobody, ACL_REVISION);
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, &nobody, FALSE);
  REQUIRE(SetKernelObjectSecurity(program.Handle(), DACL_SECURITY_INFORMATION, &descriptor));
  REQUIRE_FALSE(OpenProcessForQuery(program.Pid()));

  CHECK(IsSameProcess(program.Identity()));
}

TEST_CASE("The system's list has a process's name, parent, times, memory and threads") {
  const SampleProgram program{L"listed.exe", {HoldingMib(32)}};
  auto taken = SystemProcessList::Take();
  REQUIRE(taken);
  const SystemProcessList list = std::move(*taken);
  taken.reset();

  const SystemProcess* process = list.Find(program.Pid());
  REQUIRE(process);
  CHECK(process->imageName == L"listed.exe");
  CHECK(process->parentPid == GetCurrentProcessId());
  CHECK(process->creationTime == program.Identity().creationTime);
  CHECK(process->workingSet >= 32 * kMiB);
  const DWORD windowThread = GetWindowThreadProcessId(program.Window(), nullptr);
  CHECK(std::ranges::count(process->threads, windowThread, &SystemThread::id) == 1);
}

TEST_CASE("The processor times are the sums over all processors that GetSystemTimes gives") {
  // Its reading is taken between two of ours.
  const auto before = QuerySystemCpuTimes();
  FILETIME idle;
  FILETIME kernel;
  FILETIME user;
  REQUIRE(GetSystemTimes(&idle, &kernel, &user));
  const auto after = QuerySystemCpuTimes();
  REQUIRE(before);
  REQUIRE(after);
  CHECK(before->kernelTime >= before->idleTime);
  CHECK(before->idleTime <= ToUint64(idle));
  CHECK(ToUint64(idle) <= after->idleTime);
  CHECK(before->kernelTime <= ToUint64(kernel));
  CHECK(ToUint64(kernel) <= after->kernelTime);
  CHECK(before->userTime <= ToUint64(user));
  CHECK(ToUint64(user) <= after->userTime);
}

TEST_CASE("A process's image is found by its drive path and by its native one") {
  const SampleProgram program{L"with blank.exe", {sample::kNoWindow}};
  const auto image = QueryProcessImagePath(program.Pid());
  REQUIRE(image);
  CHECK(image->isDosPath);
  CHECK(image->path == program.Path());
  CHECK(GetProcessExeName(program.Pid()) == L"with blank.exe");

  const auto native = QueryProcessImageFileName(program.Handle());
  REQUIRE(native);
  CHECK(native->starts_with(L'\\'));
  CHECK(native->ends_with(program.Path().substr(2)));

  CHECK(QueryProcessImagePath(4).value().path == GetNativeSystemDirectory());
  CHECK_FALSE(QueryProcessImagePath(0xFFFFFFF0));
  CHECK(GetProcessExeName(0xFFFFFFF0).empty());
}

TEST_CASE("The path alone decides which program starts") {
  const std::wstring shell = JoinPath(SystemFolder(), L"cmd.exe");
  CHECK_FALSE(StartProgram(L"C:\\missing.exe", shell));
  CHECK_FALSE(StartProgram(L"", shell));

  const UniqueHandle process = StartProgram(shell, L"cmd.exe /c exit 5");
  REQUIRE(WaitFor(process.Get(), kPatience));
  DWORD exitCode = 0;
  GetExitCodeProcess(process.Get(), &exitCode);
  CHECK(exitCode == 5);
}

TEST_CASE("Enabling a privilege succeeds only when the token holds it") {
  CHECK(EnablePrivilege(GetCurrentProcess(), L"SeChangeNotifyPrivilege"));
  CHECK_FALSE(EnablePrivilege(GetCurrentProcess(), L"SeCreateTokenPrivilege"));
  CHECK_FALSE(EnablePrivilege(GetCurrentProcess(), L"NoSuchPrivilege"));
}

}  // namespace
}  // namespace kelozipto::test
