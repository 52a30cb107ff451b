#include "support/idle_program.h"

#include <windows.h>

#include <utility>

#include "base/files.h"
#include "base/paths.h"

namespace kelozipto::test {
namespace {

constexpr wchar_t kIdlePath[] = L"C:\\Samples\\idle64.exe";
constexpr int kAttempts = 5;

// Now and then Wine fails to set a new process up, and calls that an internal error.
UniqueHandle Start(const std::wstring& path) {
  for (int attempt = 1;; ++attempt) {
    STARTUPINFOW startup{sizeof startup};
    PROCESS_INFORMATION started{};
    // A console would be one more process.
    if (CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                       nullptr, &startup, &started)) {
      const UniqueHandle mainThread{started.hThread};
      return UniqueHandle{started.hProcess};
    }
    Require(GetLastError() == ERROR_INTERNAL_ERROR && attempt < kAttempts,
            "start the idle program");
  }
}

}  // namespace

IdleProgram::IdleProgram(std::wstring path) : path_(std::move(path)) {
  Require(FileExists(path_) ||
              (EnsureFolder(FolderOf(path_)) && CopyFileW(kIdlePath, path_.c_str(), TRUE)),
          "install the idle program");

  Adopt(Start(path_));

  const UniqueHandle ready{sample::OpenReadyEvent(Pid())};
  const HANDLE readyOrEnded[] = {ready.Get(), Handle()};
  Require(WaitForMultipleObjects(2, readyOrEnded, FALSE, ToTimeout(kPatience)) != WAIT_TIMEOUT,
          "see the idle program get ready");
}

}  // namespace kelozipto::test
