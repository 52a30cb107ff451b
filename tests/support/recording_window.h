// A real window that plays the host's, or one of the suite's, and notes what it is told:
// WM_COPYDATA and the private messages from WM_USER on, posted or sent. It has a thread of its own,
// so the test may block. Every operation is for any thread but that one.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/lock.h"
#include "base/thread.h"
#include "support/waiting.h"

namespace kelozipto::test {

struct ReceivedMessage {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;   // 0 for WM_COPYDATA, which has the next two instead.
  ULONG_PTR code = 0;  // dwData.
  Bytes data;

  // The block that was posted in lParam. Freeing it is the test's business.
  template <class T>
  T* Block() const {
    return reinterpret_cast<T*>(lParam);
  }

  // The data as a record. Throws unless it has exactly that size.
  template <PlainValue T>
  T Record() const {
    Require(data.size() == sizeof(T), "take the data for a record of another size");
    return *ByteReader{data}.Read<T>();
  }
};

class RecordingWindow {
 public:
  // Neither kind is visible.
  enum class Kind { kTopLevel, kMessageOnly };
  using enum Kind;

  using Messages = std::vector<ReceivedMessage>;
  using Responder = std::function<LRESULT(const ReceivedMessage&)>;

  explicit RecordingWindow(const std::wstring& className = L"RecordingWindow",
                           const std::wstring& title = {}, Kind kind = kTopLevel);
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;
  ~RecordingWindow();

  HWND Handle() const { return window_; }

  // The answer to a message from now on, in place of 0. A responder runs on the window's thread,
  // after the message was noted; it may block, but must return before the window is destroyed.
  void Answer(UINT message, LRESULT result);
  void AnswerWith(UINT message, Responder responder);

  // Everything so far, in order. It waits for what has been posted already, so an empty result
  // does show that nothing was.
  Messages Received() const;
  void Clear();

  // These give everything so far once there are that many, or one that matches. They throw when
  // that does not come about.
  Messages WaitForCount(std::size_t count) const;
  Messages WaitForMatch(const std::function<bool(const ReceivedMessage&)>& matches) const;

 private:
  struct State {
    Messages messages;
    std::map<UINT, Responder> responders;
  };

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Create(const std::wstring& className, const std::wstring& title, Kind kind);
  void Pump();
  LRESULT Note(UINT message, WPARAM wParam, LPARAM lParam);
  void Drain() const;
  Messages WaitForMessages(const std::function<bool(const Messages&)>& complete) const;

  Guarded<State> state_;
  mutable std::atomic<DWORD> markersPosted_ = 0;
  std::atomic<DWORD> markersSeen_ = 0;
  HWND window_ = nullptr;
  Thread thread_;
};

}  // namespace kelozipto::test
