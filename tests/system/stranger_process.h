// Starts the stranger, a program that posts and sends the manager's window whatever it likes,
// and waits until it has done so.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "support/sample_program.h"
#include "system/stranger.h"

namespace kelozipto::test {

class Stranger : public OwnedProcess {
 public:
  // Returns once it has posted and sent everything.
  Stranger() {
    const std::wstring path = L"C:\\Samples\\stranger.exe";
    Adopt(StartProgram(path, MakeCommandLine(path, {})));
    Require(WaitUntil([this] { return Window() != nullptr || !IsRunning(); }), "see it post");
    Require(IsRunning(), "keep the stranger alive");
  }

  // Closes it; gives the number of run reports that its window received.
  std::optional<DWORD> RepliesReceived() const {
    PostMessageW(Window(), WM_CLOSE, 0, 0);
    return WaitForExit();
  }

 private:
  static HWND Window() { return FindWindowW(stranger::kWindowClass, stranger::kPostedTitle); }
};

}  // namespace kelozipto::test
