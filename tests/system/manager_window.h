// The built library's own window, as a test finds it and holds it up.
#pragma once

#include <windows.h>

#include "base/event.h"
#include "base/handle.h"
#include "base/window.h"
#include "model/messages.h"
#include "support/waiting.h"

namespace kelozipto::test {

// The one after `previous`; null when there is none.
inline HWND FindManagerWindow(HWND previous = nullptr) {
  return FindWindowExW(HWND_MESSAGE, previous, kManagerWindowClass, nullptr);
}

// That of the library in another process; null until it is up.
inline HWND FindManagerWindowOf(DWORD pid) {
  HWND window = nullptr;
  while ((window = FindManagerWindow(window)) && ProcessIdOfWindow(window) != pid) {
  }
  return window;
}

// Keeps the window thread from serving one kind of message for as long as it lives, so that a test
// can act at a known point of a request. One for each process.
class HeldMessage {
 public:
  explicit HeldMessage(ManagerMessage message) {
    held_ = message;
    const DWORD thread = GetWindowThreadProcessId(FindManagerWindow(), nullptr);
    hook_.Reset(SetWindowsHookExW(WH_GETMESSAGE, OnMessage, nullptr, thread));
    Require(static_cast<bool>(hook_), "hook the window thread");
  }
  ~HeldMessage() { released_.Set(); }

  void AwaitArrival() const { Require(arrived_.Wait(kPatience), "see the message arrive"); }

 private:
  static LRESULT CALLBACK OnMessage(int code, WPARAM wParam, LPARAM lParam) {
    if (reinterpret_cast<const MSG*>(lParam)->message == static_cast<UINT>(held_)) {
      arrived_.Set();
      released_.Wait();
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  inline static ManagerMessage held_;
  inline static const Event arrived_{Event::kManualReset};
  inline static const Event released_{Event::kManualReset};
  Unique<HHOOK, UnhookWindowsHookEx> hook_;
};

}  // namespace kelozipto::test
