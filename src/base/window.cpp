#include "base/window.h"

#include <windows.h>

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "base/no_throw.h"
#include "base/paths.h"

namespace kelozipto {
namespace {

// The system's own timer message, which DispatchMessageW treats as it treats WM_TIMER.
constexpr UINT kSystemTimerMessage = 0x118;

MessageWindow* OwnerOf(HWND window) {
  return reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void SetOwner(HWND window, void* owner) {
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM windows) {
  return NoThrow([=] { reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window); });
}

class SystemPoster final : public Poster {};

constinit SystemPoster systemPoster;
constinit std::atomic<Poster*> currentPoster = &systemPoster;

}  // namespace

bool Poster::Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessageW(window, message, wParam, lParam) != FALSE;
}

Poster& ReplacePoster(Poster& poster) { return *currentPoster.exchange(&poster); }

bool MessageWindow::Create(const std::wstring& className, Handler handler, DWORD style) {
  if (window_) return false;
  className_ = className;
  handler_ = std::move(handler);

  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = Procedure;
  windowClass.hInstance = ThisModule();
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = className_.c_str();
  if (!RegisterClassW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

  window_ = CreateWindowExW(0, className_.c_str(), L"", style, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            ThisModule(), this);
  return window_ != nullptr;
}

void MessageWindow::Destroy() {
  // A window dies silently with its thread, and its handle may be another's by now.
  if (const HWND window = window_; window && OwnerOf(window) == this) {
    // Only its own thread can destroy it; from any other, at least cut it off from this object.
    if (!DestroyWindow(window)) SetOwner(window, nullptr);
  }
  window_ = nullptr;
  // What was posted and not taken went with the window's queue.
  posts_.Clear();
  DiscardRefusedPosts();
  // A class outlives the library that registered it. This fails while another window has it.
  if (!className_.empty()) UnregisterClassW(std::exchange(className_, {}).c_str(), ThisModule());
}

bool MessageWindow::Post(UINT message, WPARAM wParam, LPARAM lParam, WhenRefused whenRefused,
                         DiscardPost discard) const {
  const PostedMessage post{message, wParam, lParam};
  if (TryPost(post, discard)) return true;
  if (whenRefused == WhenRefused::kFail) return false;
  const auto refused = refused_.Lock();
  // Destroy forgets the window before it discards what is kept.
  if (!window_ || refused->size() >= kMaxRefused) return false;
  try {
    refused->push_back({post, discard});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool MessageWindow::TryPost(const PostedMessage& post, DiscardPost discard) const {
  const HWND window = window_;
  if (!window || !posts_.Add(post, discard)) return false;
  if (currentPoster.load()->Post(window, post.message, post.wParam, post.lParam)) return true;
  // Another's copy of the message may have been taken for this one meanwhile. Its record is spent
  // then, and what the post holds is the receiver's.
  return !posts_.Claim(post);
}

void MessageWindow::RetryRefusedPosts() const {
  const auto refused = refused_.Lock();
  const auto firstLeft = std::ranges::find_if_not(
      *refused, [this](const RefusedPost& post) { return TryPost(post.post, post.discard); });
  refused->erase(refused->begin(), firstLeft);
}

void MessageWindow::DiscardRefusedPosts() {
  std::vector<RefusedPost> discarded;
  std::swap(discarded, *refused_.Lock());
  for (const RefusedPost& refused : discarded) {
    if (refused.discard) refused.discard(refused.post.wParam, refused.post.lParam);
  }
}

bool IsDispatchable(const MSG& message) {
  switch (message.message) {
    case WM_TIMER:
    case kSystemTimerMessage: return message.lParam == 0;
    case WM_COPYDATA: return false;
    default: return true;
  }
}

LRESULT CALLBACK MessageWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only the first one comes from Create; a later one is anyone's, and so is its pointer.
  if (message == WM_NCCREATE && !OwnerOf(window)) {
    void* creator = reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams;
    SetOwner(window, creator);
    static_cast<MessageWindow*>(creator)->window_ = window;
  }
  MessageWindow* owner = OwnerOf(window);
  if (!owner) return DefWindowProcW(window, message, wParam, lParam);
  const std::optional<LRESULT> answer =
      NoThrow(0, [&] { return owner->handler_(message, wParam, lParam); });
  if (answer) return *answer;
  // Anyone can send this message, so it is believed only when the handler lets it pass.
  if (message == WM_NCDESTROY) {
    SetOwner(window, nullptr);
    owner->window_ = nullptr;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

std::optional<LRESULT> SendWithTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT flags, Milliseconds timeout) {
  DWORD_PTR answer = 0;
  if (!window ||
      !SendMessageTimeoutW(window, message, wParam, lParam, flags, ToTimeout(timeout), &answer)) {
    return std::nullopt;
  }
  return static_cast<LRESULT>(answer);
}

std::optional<LRESULT> SendCopyData(HWND window, ULONG_PTR code, ByteView bytes, UINT flags,
                                    Milliseconds timeout, WPARAM sender) {
  COPYDATASTRUCT data{code, bytes.size(), const_cast<std::uint8_t*>(bytes.data())};
  return SendWithTimeout(window, WM_COPYDATA, sender, reinterpret_cast<LPARAM>(&data), flags,
                         timeout);
}

void ForEachTopLevelWindow(const std::function<bool(HWND)>& visit) {
  // Collected first, so that an exception from `visit` has no system code to pass through.
  std::vector<HWND> windows;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
  for (const HWND window : windows) {
    if (!visit(window)) return;
  }
}

DWORD ProcessIdOfWindow(HWND window) {
  DWORD pid = 0;
  return GetWindowThreadProcessId(window, &pid) != 0 ? pid : 0;
}

}  // namespace kelozipto
