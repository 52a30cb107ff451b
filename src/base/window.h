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
#include "base/post_record.h"

namespace kelozipto {

// Created and destroyed on the thread that pumps its messages. Handle, Post and Claim are for any
// thread.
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

  // Posts to this window and keeps a record of the post for Claim. False when there is no window,
  // the queue is full or PostRecord::kMaxPending posts wait already.
  bool Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

  // True once for each Post of these values that has not been claimed yet: the message is this
  // process's own. Any other is anyone's.
  bool Claim(UINT message, WPARAM wParam, LPARAM lParam) const {
    return posts_.Claim({message, wParam, lParam});
  }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  std::wstring className_;
  Handler handler_;
  std::atomic<HWND> window_ = nullptr;
  mutable PostRecord posts_;
};

// For the loop of a thread that serves windows: whether a message that it took from the queue may
// be dispatched. DispatchMessageW calls the address in a timer message's lParam, and the library
// sets no timer procedure; the data that a WM_COPYDATA points at is only valid for a message that
// was sent.
bool IsDispatchable(const MSG& message);

// The window's answer; nothing when it is null, gone or too slow. `flags` are SMTO_ values.
std::optional<LRESULT> SendWithTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT flags, Milliseconds timeout);
std::optional<LRESULT> SendCopyData(HWND window, ULONG_PTR code, ByteView bytes, UINT flags,
                                    Milliseconds timeout, WPARAM sender = 0);

enum class BlockIn { kWParam, kLParam };

// Posts `block` in one parameter and `other` in the other, through `post` (wParam, lParam). The
// receiver owns a block that was posted; one that was not is freed here.
template <class T, class Deleter, class Post>
bool PostBlockThrough(Post post, BlockIn where, std::unique_ptr<T, Deleter> block,
                      UINT_PTR other = 0) {
  const auto address = reinterpret_cast<UINT_PTR>(block.get());
  const WPARAM wParam = where == BlockIn::kWParam ? address : other;
  const auto lParam = static_cast<LPARAM>(where == BlockIn::kLParam ? address : other);
  if (!post(wParam, lParam)) return false;
  static_cast<void>(block.release());
  return true;
}

// To another's window.
template <class T, class Deleter>
bool PostBlock(HWND window, UINT message, BlockIn where, std::unique_ptr<T, Deleter> block,
               UINT_PTR other = 0) {
  const auto post = [&](WPARAM wParam, LPARAM lParam) {
    // A post to no window would succeed, into the caller's own queue.
    return window && PostMessageW(window, message, wParam, lParam);
  };
  return PostBlockThrough(post, where, std::move(block), other);
}

// To one of this process's own, which claims it.
template <class T, class Deleter>
bool PostBlock(const MessageWindow& window, UINT message, BlockIn where,
               std::unique_ptr<T, Deleter> block, UINT_PTR other = 0) {
  const auto post = [&](WPARAM wParam, LPARAM lParam) {
    return window.Post(message, wParam, lParam);
  };
  return PostBlockThrough(post, where, std::move(block), other);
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
