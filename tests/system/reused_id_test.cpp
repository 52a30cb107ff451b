// Windows gives the id of a process that has ended to a later one. A host that still holds the id
// from the library's list must not end the newcomer with it.
#include <windows.h>

#include <optional>
#include <string>

#include <doctest/doctest.h>

#include "support/newcomer.h"
#include "support/sample_program.h"
#include "system/running_host.h"

namespace kelozipto::test {
namespace {

using enum Progress;

void ScanUntilListed(ListingHost& host, std::wstring_view name) {
  REQUIRE(WaitUntil([&] {
    const auto lists = host.Scan();
    return FindRecord(lists->programs, lists->programCount, name) != nullptr;
  }));
}

// The newcomer is the sample at `newcomerPath`, or `old.exe` again when that is empty. A host may
// run only once in a process, so each case has a test of its own.
void ExpectNewcomerSpared(const std::wstring& newcomerPath) {
  Rate(L"old.exe", R"(name="Old" adv="3")");
  std::optional<SampleProgram> old{std::in_place, L"old.exe"};
  const DWORD pid = old->Pid();
  const std::wstring path = old->Path();
  RunningHost host;
  ScanUntilListed(host, L"old.exe");
  // Only once the last handle is closed may Windows give the id away.
  old.reset();
  const std::wstring& startedPath = newcomerPath.empty() ? path : newcomerPath;
  const auto newcomer = StartUnderId(pid, startedPath);

  host.KillProcess(path.c_str(), &pid, 1);
  const ProcDataRecord chosen = Choose(pid, path);
  REQUIRE(host.AddProcData(&chosen, 1));
  REQUIRE(host.AddSystemOptm(kRunClosePrograms));
  // The worker takes its jobs in order, so the run ends after the kill request has been served.
  CHECK(host.Run(host.DoOptm).steps == Steps{kStarted, kProgram, kFinished});
  CHECK(newcomer->IsRunning());

  // Once the host has been shown the newcomer, the same request ends it.
  host.Scan();
  host.KillProcess(startedPath.c_str(), &pid, 1);
  CHECK(newcomer->WaitForExit() == kTerminatedExitCode);
}

TEST_CASE("a listed program's id that has passed to a program of another image ends nothing") {
  ExpectNewcomerSpared(InstallSample(L"newcomer.exe"));
}

TEST_CASE("a listed program's id that has passed to a later copy of it ends nothing") {
  ExpectNewcomerSpared({});
}

}  // namespace
}  // namespace kelozipto::test
