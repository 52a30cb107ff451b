// A message-only window, and ways of talking to other windows.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/clock.h"
#include "base/lock.h"
#include "base/post_record.h"

namespace kelozipto {

// How a window of this module posts to itself: the system's PostMessageW, unless another was put
// in its place. Any thread.
class Poster {
 public:
  virtual bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  ~Poster() = default;
};

// Makes `poster` the current one and returns the one that it replaces.
Poster& ReplacePoster(Poster& poster);

// What becomes of a post that the system refuses, as it does while the window's queue is full.
enum class WhenRefused {
  kFail,   // The caller keeps what the post holds.
  kRetry,  // The window keeps the post and makes it again at RetryRefusedPosts.
};

// Created and destroyed on the thread that pumps its messages. Handle, Post and Claim are for any
// thread; the record of posts and the refused posts sit inside their locks.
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

  // As many refused posts as are kept for another try; beyond them a post fails.
  static constexpr std::size_t kMaxRefused = 512;

  // Posts to this window and keeps a record of the post for Claim. True when the window owns what
  // the parameters hold from now on: the message is on its way, the receiver has claimed it for
  // another's copy already, or the post is kept for another try. `discard` frees that should the
  // message never be handled. False when there is no window, or the system refuses the post (its
  // queue is full, or PostRecord::kMaxPending posts wait) and it is not to be kept or there is no
  // room to keep it; then the caller keeps what the parameters hold.
  bool Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0,
            WhenRefused whenRefused = WhenRefused::kFail, DiscardPost discard = nullptr) const;

  // For the window's own thread, from a timer of its own, which the system sends only while the
  // queue is empty: makes the refused posts again in their order, until the system refuses one.
  void RetryRefusedPosts() const;

  // True once for each Post of these values that has not been claimed yet: the message is this
  // process's own. Any other is anyone's.
  bool Claim(UINT message, WPARAM wParam, LPARAM lParam) const {
    return posts_.Claim({message, wParam, lParam});
  }

 private:
  struct RefusedPost {
    PostedMessage post;
    DiscardPost discard = nullptr;
  };

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // True when the window owns what the post holds; a refused post is not kept here.
  bool TryPost(const PostedMessage& post, DiscardPost discard) const;
  void DiscardRefusedPosts();

  std::wstring className_;
  Handler handler_;
  std::atomic<HWND> window_ = nullptr;
  mutable PostRecord posts_;
  mutable Guarded<std::vector<RefusedPost>> refused_;  // Oldest first.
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

// The receiving side of PostBlock.
template <class T>
std::unique_ptr<T> TakeBlock(std::integral auto parameter) {
  return std::unique_ptr<T>{reinterpret_cast<T*>(parameter)};
}

// Frees the block of a post whose message is never handled.
template <class T, BlockIn where>
void DiscardBlock(WPARAM wParam, LPARAM lParam) {
  if constexpr (where == BlockIn::kWParam) {
    TakeBlock<T>(wParam);
  } else {
    TakeBlock<T>(lParam);
  }
}

// To one of this process's own, which claims it. Unless `discard` says otherwise, a block whose
// message is never handled is just freed.
template <class T>
bool PostBlock(const MessageWindow& window, UINT message, BlockIn where, std::unique_ptr<T> block,
               UINT_PTR other = 0, WhenRefused whenRefused = WhenRefused::kFail,
               DiscardPost discard = nullptr) {
  if (!discard) {
    discard = where == BlockIn::kWParam ? DiscardBlock<T, BlockIn::kWParam>
                                        : DiscardBlock<T, BlockIn::kLParam>;
  }
  const auto post = [&](WPARAM wParam, LPARAM lParam) {
    return window.Post(message, wParam, lParam, whenRefused, discard);
  };
  return PostBlockThrough(post, where, std::move(block), other);
}

// A block in each parameter. Both are freed when the post fails.
template <class W, class L>
bool PostBlocks(const MessageWindow& window, UINT message, std::unique_ptr<W> first,
                std::unique_ptr<L> second, WhenRefused whenRefused = WhenRefused::kFail) {
  const DiscardPost discard = [](WPARAM wParam, LPARAM lParam) {
    TakeBlock<W>(wParam);
    TakeBlock<L>(lParam);
  };
  if (!window.Post(message, reinterpret_cast<WPARAM>(first.get()),
                   reinterpret_cast<LPARAM>(second.get()), whenRefused, discard)) {
    return false;
  }
  static_cast<void>(first.release());
  static_cast<void>(second.release());
  return true;
}

// Visits in Z order for as long as `visit` answers true.
void ForEachTopLevelWindow(const std::function<bool(HWND)>& visit);

// 0 for a window that is gone.
DWORD ProcessIdOfWindow(HWND window);

}  // namespace kelozipto
