#include "support/newcomer.h"

#include <windows.h>

#include <iterator>
#include <utility>

#include "base/clock.h"

namespace kelozipto::test {
namespace {

// Wine's server hands ids out of a table: first the entries that it has never used, then, once
// at least 256 are free, the freed ones in the order in which they were freed; when neither is
// there, it grows the table by half. Each start takes at least two ids, its process's and its
// thread's, and frees them when it ends. So an id comes back after at most the table's unused
// entries, the freed ones queued before it and one growth: two and a half tables of ids. This many
// starts are enough for a table of 1728 entries, which a system has only after it held some nine
// hundred processes and threads at once; a throwaway system's id comes back after some hundreds,
// at times a thousand. The search has no time limit of its own: only the case's limit bounds it.
constexpr int kMostStarts = 3000;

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
  for (int starts = 1; starts <= kMostStarts; ++starts) {
    auto newcomer = std::make_unique<Newcomer>(path);
    if (newcomer->Pid() != pid) continue;
    newcomer->Resume();
    return newcomer;
  }
  Require(false, "see a process get the id again");
  return nullptr;
}

}  // namespace kelozipto::test
