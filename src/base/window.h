// A message-only window, and ways of talking to other windows.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/clock.h"

namespace kelozipto {

// Created and destroyed on the thread that pumps its messages. Handle is for any thread.
class MessageWindow {
 public:
  // Gives nothing for a message that it leaves to DefWindowProcW. An exception answers 0.
  using Handler = std::function<std::optional<LRESULT>(UINT message, WPARAM wParam, LPARAM lParam)>;

  MessageWindow() = default;
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;
  ~MessageWindow() { Destroy(); }

  // Registers the class against this module, with the arrow cursor, if need be. False when a window
  // exists already.
  bool Create(const std::wstring& className, Handler handler, DWORD style = 0);
  void Destroy();

  // Null while there is no window.
  HWND Handle() const { return window_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  std::wstring className_;
  Handler handler_;
  std::atomic<HWND> window_ = nullptr;
};

// The window's answer; nothing when it is null, gone or too slow. `flags` are SMTO_ values.
std::optional<LRESULT> SendWithTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT flags, Milliseconds timeout);
std::optional<LRESULT> SendCopyData(HWND window, ULONG_PTR code, ByteView bytes, UINT flags,
                                    Milliseconds timeout, WPARAM sender = 0);

enum class BlockIn { kWParam, kLParam };

// Posts `block` in one parameter and `other` in the other. The receiver owns a block that was
// posted; one that was not is freed here.
template <class T, class Deleter>
bool PostBlock(HWND window, UINT message, BlockIn where, std::unique_ptr<T, Deleter> block,
               UINT_PTR other = 0) {
  const auto address = reinterpret_cast<UINT_PTR>(block.get());
  const WPARAM wParam = where == BlockIn::kWParam ? address : other;
  const auto lParam = static_cast<LPARAM>(where == BlockIn::kLParam ? address : other);
  // A post to no window would succeed, into the caller's own queue.
  if (!window || !PostMessageW(window, message, wParam, lParam)) return false;
  static_cast<void>(block.release());
  return true;
}

// The receiving side of PostBlock.
template <class T>
std::unique_ptr<T> TakeBlock(std::integral auto parameter) {
  return std::unique_ptr<T>{reinterpret_cast<T*>(parameter)};
}

// Visits in Z order for as long as `visit` answers true.
void ForEachTopLevelWindow(const std::function<bool(HWND)>& visit);

// 0 for a window that is gone.
DWORD ProcessIdOfWindow(HWND window);

}  // namespace kelozipto
