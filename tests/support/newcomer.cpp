#include "support/newcomer.h"

#include <windows.h>

#include <iterator>
#include <utility>

#include "base/clock.h"

namespace kelozipto::test {
namespace {

// Under emulation an id comes back only after some hundreds of other ids have been handed out.
constexpr int kMostStarts = 3000;
constexpr auto kLongestSearch = 3min;

}  // namespace

Newcomer::Newcomer(const std::wstring& path) {
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION started{};
  Require(CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                         nullptr, &startup, &started),
          "start a newcomer");
  mainThread_.Reset(started.hThread);
  Adopt(UniqueHandle{started.hProcess});
}

void Newcomer::Resume() const {
  const UniqueHandle ready{sample::OpenReadyEvent(Pid())};
  ResumeThread(mainThread_.Get());
  const HANDLE readyOrEnded[] = {ready.Get(), Handle()};
  Require(WaitForMultipleObjects(std::size(readyOrEnded), readyOrEnded, FALSE,
                                 ToTimeout(kPatience)) == WAIT_OBJECT_0,
          "see the newcomer get ready");
}

// Each of the others ends at once, so that its own ids come free too.
std::unique_ptr<Newcomer> StartUnderId(DWORD pid, const std::wstring& path) {
  const Tick begun = Tick::Now();
  for (int starts = 1; starts <= kMostStarts && begun.Elapsed() < kLongestSearch; ++starts) {
    auto newcomer = std::make_unique<Newcomer>(path);
    if (newcomer->Pid() != pid) continue;
    newcomer->Resume();
    return newcomer;
  }
  Require(false, "see a process get the id again");
  return nullptr;
}

}  // namespace kelozipto::test
