#include "system/stranger.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <iterator>
#include <random>
#include <string_view>
#include <utility>

#include "model/messages.h"

namespace kelozipto::stranger {
namespace {

// Where the library would find a block of its own.
constexpr UINT_PTR kWild = 0x41414140;
constexpr int kRandomPairs = 8;
constexpr int kTimerFlood = 500;
constexpr DWORD kSendLimitMs = 1000;
constexpr int kFloodThreads = 6;
constexpr DWORD kPostsPerCount = 1000;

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
std::atomic<bool> flooding = true;
std::atomic<DWORD> floodPosts = 0;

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

HWND FindManagerWindowOf(DWORD pid) {
  HWND window = nullptr;
  while ((window = FindWindowExW(HWND_MESSAGE, window, kManagerWindowClass, nullptr))) {
    DWORD owner = 0;
    if (GetWindowThreadProcessId(window, &owner) && owner == pid) return window;
  }
  return nullptr;
}

// The stop's own number among them, with any values. A full queue refuses some; a window that is
// gone refuses all.
DWORD WINAPI Flood(void* manager) {
  const auto window = static_cast<HWND>(manager);
  std::mt19937 random{GetCurrentThreadId()};
  while (flooding) {
    const UINT message = kFirstPrivate + random() % (kEndOfPrivate - kFirstPrivate);
    if (PostMessageW(window, message, random(), random())) {
      ++floodPosts;
    } else if (!IsWindow(window)) {
      break;
    }
  }
  return 0;
}

HWND CreateOwnWindow() {
  const WNDCLASSW windowClass{.lpfnWndProc = Procedure, .lpszClassName = kWindowClass};
  RegisterClassW(&windowClass);
  return CreateWindowW(kWindowClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

int TakeMessagesUntilClosed() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return static_cast<int>(message.wParam);
}

int Run() {
  const HWND own = CreateOwnWindow();
  const HWND manager = FindWindowExW(HWND_MESSAGE, nullptr, kManagerWindowClass, nullptr);
  if (!own || !manager) return -1;

  PostEverything(manager, own);
  SetWindowTextW(own, kPostedTitle);
  return TakeMessagesUntilClosed();
}

int RunFlood(DWORD pid) {
  const HWND own = CreateOwnWindow();
  const HWND manager = FindManagerWindowOf(pid);
  if (!own || !manager) return -1;

  HANDLE threads[kFloodThreads];
  for (HANDLE& thread : threads) thread = CreateThread(nullptr, 0, Flood, manager, 0, nullptr);
  SetWindowTextW(own, kFloodingTitle);
  TakeMessagesUntilClosed();
  flooding = false;
  WaitForMultipleObjects(kFloodThreads, threads, TRUE, INFINITE);
  return static_cast<int>(floodPosts / kPostsPerCount);
}

}  // namespace
}  // namespace kelozipto::stranger

int wmain(int count, wchar_t** arguments) {
  using namespace kelozipto::stranger;
  if (count == 3 && arguments[1] == std::wstring_view{kFloodSwitch}) {
    return RunFlood(std::wcstoul(arguments[2], nullptr, 10));
  }
  return Run();
}
