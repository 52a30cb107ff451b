#include "system/stranger.h"

#include <windows.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <utility>

#include "model/messages.h"

namespace kelozipto::stranger {
namespace {

// Where the library would find a block of its own.
constexpr UINT_PTR kWild = 0x41414140;
constexpr int kRandomPairs = 8;
constexpr int kTimerFlood = 500;
constexpr DWORD kSendLimitMs = 1000;

// The private messages: the manager's whole range, and the two below it.
constexpr UINT kFirstPrivate = 0x1210;
constexpr UINT kEndOfPrivate = 0x1240;
constexpr UINT kOtherPrivate[] = {0x520, 0x860};

constexpr ManagerMessage kRunRequests[] = {
    ManagerMessage::kFastOptm, ManagerMessage::kFastOptmForGameMode, ManagerMessage::kDoOptm,
    ManagerMessage::kFastOptm2, ManagerMessage::kFastOptmSimulate};

constexpr TimerId kTimers[] = {TimerId::kTick,           TimerId::kResidualCheck,
                               TimerId::kDeferredStart,  TimerId::kStartCounters,
                               TimerId::kSlowBootReport, TimerId::kRetryEventChannel};
constexpr UINT kSystemTimerMessage = 0x118;

int replies = 0;

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kReply) ++replies;
  if (message == WM_CLOSE) {
    PostQuitMessage(replies);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void PostAndSend(HWND manager, UINT message, WPARAM wParam, LPARAM lParam) {
  PostMessageW(manager, message, wParam, lParam);
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(manager, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendLimitMs, &answer);
}

void PostWildValues(HWND manager, UINT message, std::mt19937& random) {
  for (const auto& [wParam, lParam] :
       {std::pair<UINT_PTR, UINT_PTR>{kWild, kWild}, {kWild, 0}, {0, kWild}, {0, 0}}) {
    PostAndSend(manager, message, wParam, static_cast<LPARAM>(lParam));
  }
  for (int pair = 0; pair < kRandomPairs; ++pair) {
    PostMessageW(manager, message, random(), static_cast<LPARAM>(random()));
  }
}

void PostEverything(HWND manager, HWND own) {
  std::mt19937 random{0x5EED};
  for (UINT message = kFirstPrivate; message < kEndOfPrivate; ++message) {
    PostWildValues(manager, message, random);
  }
  for (const UINT message : kOtherPrivate) PostWildValues(manager, message, random);

  for (const ManagerMessage request : kRunRequests) {
    PostAndSend(manager, static_cast<UINT>(request), reinterpret_cast<WPARAM>(own), kReply);
  }
  PostAndSend(manager, static_cast<UINT>(ManagerMessage::kAddSystemOptm), 0xFFFF'FFFF, 0);
  PostAndSend(manager, static_cast<UINT>(ManagerMessage::kTerminate), 0, 0);

  // Dispatched, a timer message with an lParam would be a call of that address.
  const DWORD thread = GetWindowThreadProcessId(manager, nullptr);
  for (const TimerId timer : kTimers) {
    const auto id = static_cast<WPARAM>(timer);
    for (int time = 0; time < kTimerFlood; ++time) PostMessageW(manager, WM_TIMER, id, 0);
    PostAndSend(manager, WM_TIMER, id, kWild);
    PostMessageW(manager, kSystemTimerMessage, id, kWild);
    PostThreadMessageW(thread, WM_TIMER, id, kWild);
  }
  // The system refuses to post this one; should it ever let it through, its pointer is wild.
  PostMessageW(manager, WM_COPYDATA, reinterpret_cast<WPARAM>(own), kWild);
}

int Run() {
  const WNDCLASSW windowClass{.lpfnWndProc = Procedure, .lpszClassName = kWindowClass};
  RegisterClassW(&windowClass);
  const HWND own =
      CreateWindowW(kWindowClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  const HWND manager = FindWindowExW(HWND_MESSAGE, nullptr, kManagerWindowClass, nullptr);
  if (!own || !manager) return -1;

  PostEverything(manager, own);
  SetWindowTextW(own, kPostedTitle);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return static_cast<int>(message.wParam);
}

}  // namespace
}  // namespace kelozipto::stranger

int wmain() { return kelozipto::stranger::Run(); }
