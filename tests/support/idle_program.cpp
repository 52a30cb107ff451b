#include "support/idle_program.h"

#include <windows.h>

#include <utility>

#include "base/files.h"
#include "base/paths.h"

namespace kelozipto::test {
namespace {

constexpr wchar_t kIdlePath[] = L"C:\\Samples\\idle64.exe";

UniqueHandle Start(const std::wstring& path) {
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION started{};
  // A console would be one more process.
  Require(CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                         nullptr, &startup, &started),
          "start the idle program");
  const UniqueHandle mainThread{started.hThread};
  return UniqueHandle{started.hProcess};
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
