// Starts the stranger, a program that posts and sends the manager's window whatever it likes,
// and waits until it is doing so.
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
  Stranger() : Stranger({}, stranger::kPostedTitle) {}

  // Closes it; gives the number of run reports that its window received.
  std::optional<DWORD> RepliesReceived() const { return Close(); }

 protected:
  Stranger(const Arguments& arguments, const wchar_t* title) : title_(title) {
    const std::wstring path = L"C:\\Samples\\stranger.exe";
    Adopt(StartProgram(path, MakeCommandLine(path, arguments)));
    Require(WaitUntil([this] { return Window() != nullptr || !IsRunning(); }), "see it post");
    Require(IsRunning(), "keep the stranger alive");
  }

  // Gives its exit code.
  std::optional<DWORD> Close() const {
    PostMessageW(Window(), WM_CLOSE, 0, 0);
    return WaitForExit();
  }

 private:
  HWND Window() const { return FindWindowW(stranger::kWindowClass, title_); }

  const wchar_t* title_;
};

// The stranger as it floods the manager window of another process with posts, until it is closed.
class StrangerFlood : public Stranger {
 public:
  // Returns once it floods.
  explicit StrangerFlood(DWORD pid)
      : Stranger({stranger::kFloodSwitch, std::to_wstring(pid)}, stranger::kFloodingTitle) {}

  // Closes it; gives the number of its posts, in thousands.
  std::optional<DWORD> ThousandsOfPosts() const { return Close(); }
};

}  // namespace kelozipto::test
