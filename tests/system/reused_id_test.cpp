// Windows gives the id of a process that has ended to a later one. A host that still holds the id
// from the library's list must not end the newcomer with it.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include <doctest/doctest.h>

#include "base/clock.h"
#include "base/handle.h"
#include "support/sample_program.h"
#include "system/running_host.h"

namespace kelozipto::test {
namespace {

using enum Progress;

// Under emulation an id comes back only after some hundreds of other ids have been handed out.
constexpr int kMostStarts = 3000;
constexpr auto kLongestSearch = 15min;
constexpr int kStartAttempts = 5;

// The sample, started suspended: most starts are only there to use ids up.
class Newcomer : public OwnedProcess {
 public:
  explicit Newcomer(const std::wstring& path) {
    for (int attempt = 1;; ++attempt) {
      STARTUPINFOW startup{sizeof startup};
      PROCESS_INFORMATION started{};
      if (CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                         nullptr, &startup, &started)) {
        mainThread_.Reset(started.hThread);
        Adopt(UniqueHandle{started.hProcess});
        return;
      }
      // Now and then Wine fails to set a new process up, and calls that an internal error.
      Require(GetLastError() == ERROR_INTERNAL_ERROR && attempt < kStartAttempts,
              "start a newcomer");
    }
  }

  // Lets it run as the sample does, and waits until it is ready.
  void Resume() const {
    const UniqueHandle ready{sample::OpenReadyEvent(Pid())};
    ResumeThread(mainThread_.Get());
    const HANDLE readyOrEnded[] = {ready.Get(), Handle()};
    Require(WaitForMultipleObjects(2, readyOrEnded, FALSE, ToTimeout(kPatience)) == WAIT_OBJECT_0,
            "see the newcomer get ready");
  }

 private:
  UniqueHandle mainThread_;
};

// Starts the program until Windows gives the id, which must be free, to one of its processes. Each
// of the others ends at once, so that its own ids come free too.
std::unique_ptr<Newcomer> StartUnderId(DWORD pid, const std::wstring& path) {
  const Tick begun = Tick::Now();
  for (int starts = 1; starts <= kMostStarts && begun.Elapsed() < kLongestSearch; ++starts) {
    auto newcomer = std::make_unique<Newcomer>(path);
    if (newcomer->Pid() != pid) continue;
    MESSAGE("the id came back after ", starts, " starts and ", begun.Elapsed().count(), " ms");
    newcomer->Resume();
    return newcomer;
  }
  FAIL("no process got the id again");
  return nullptr;
}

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
