#include "support/recording_window.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "base/event.h"
#include "base/paths.h"

namespace kelozipto::test {
namespace {

// Registered messages start here; the system broadcasts some of them to every top-level window.
constexpr UINT kFirstRegisteredMessage = 0xC000;

// Posted to the thread, behind everything that waits for the window.
constexpr UINT kMarkerMessage = WM_APP;

bool IsNoted(UINT message) {
  return message == WM_COPYDATA || (message >= WM_USER && message < kFirstRegisteredMessage);
}

ReceivedMessage Describe(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COPYDATA) return {message, wParam, lParam, 0, {}};
  const auto& copy = *reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  const auto* bytes = static_cast<const BYTE*>(copy.lpData);
  return {message, wParam, 0, copy.dwData, Bytes(bytes, bytes + copy.cbData)};
}

}  // namespace

RecordingWindow::RecordingWindow(const std::wstring& className, const std::wstring& title,
                                 Kind kind) {
  const Event created;
  const bool started = thread_.Start([&] {
    Create(className, title, kind);
    created.Set();
    if (window_) Pump();
  });
  Require(started, "start a window's thread");
  WaitForSingleObject(created.Handle(), INFINITE);
  Require(window_ != nullptr, "create a window");
}

RecordingWindow::~RecordingWindow() { PostThreadMessageW(thread_.Id(), WM_QUIT, 0, 0); }

void RecordingWindow::Answer(UINT message, LRESULT result) {
  AnswerWith(message, [result](const ReceivedMessage&) { return result; });
}

void RecordingWindow::AnswerWith(UINT message, Responder responder) {
  state_.Lock()->responders[message] = std::move(responder);
}

RecordingWindow::Messages RecordingWindow::Received() const {
  Drain();
  return state_.Lock()->messages;
}

void RecordingWindow::Clear() {
  Drain();
  state_.Lock()->messages.clear();
}

RecordingWindow::Messages RecordingWindow::WaitForCount(std::size_t count) const {
  return WaitForMessages([count](const Messages& messages) { return messages.size() >= count; });
}

RecordingWindow::Messages RecordingWindow::WaitForMatch(
    const std::function<bool(const ReceivedMessage&)>& matches) const {
  return WaitForMessages(
      [&](const Messages& messages) { return std::ranges::any_of(messages, matches); });
}

LRESULT CALLBACK RecordingWindow::Procedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  auto* self = reinterpret_cast<RecordingWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && IsNoted(message)) return self->Note(message, wParam, lParam);
  return message == WM_CLOSE ? 0 : DefWindowProcW(window, message, wParam, lParam);
}

void RecordingWindow::Create(const std::wstring& className, const std::wstring& title, Kind kind) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = Procedure;
  windowClass.hInstance = ThisModule();
  windowClass.lpszClassName = className.c_str();
  // An earlier window may have registered the class already.
  RegisterClassW(&windowClass);

  window_ = CreateWindowExW(0, className.c_str(), title.c_str(), WS_OVERLAPPED, 0, 0, 0, 0,
                            kind == kMessageOnly ? HWND_MESSAGE : nullptr, nullptr,
                            windowClass.hInstance, nullptr);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void RecordingWindow::Pump() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (!message.hwnd && message.message == kMarkerMessage) ++markersSeen_;
    DispatchMessageW(&message);
  }
  DestroyWindow(window_);
}

LRESULT RecordingWindow::Note(UINT message, WPARAM wParam, LPARAM lParam) {
  const ReceivedMessage received = Describe(message, wParam, lParam);
  Responder responder;
  {
    const auto state = state_.Lock();
    state->messages.push_back(received);
    responder = state->responders[message];
  }
  return responder ? responder(received) : 0;
}

void RecordingWindow::Drain() const {
  const DWORD marker = ++markersPosted_;
  Require(PostThreadMessageW(thread_.Id(), kMarkerMessage, 0, 0) &&
              WaitUntil([&] { return markersSeen_ >= marker; }),
          "drain a window's queue");
}

RecordingWindow::Messages RecordingWindow::WaitForMessages(
    const std::function<bool(const Messages&)>& complete) const {
  Require(WaitUntil([&] { return complete(state_.Lock()->messages); }),
          "receive the awaited messages");
  return state_.Lock()->messages;
}

}  // namespace kelozipto::test
