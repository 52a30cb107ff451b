// The built library when its stop meets other calls, and when it never comes.
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <utility>

#include <doctest/doctest.h>

#include "base/library.h"
#include "base/thread.h"
#include "host/standin_host.h"
#include "support/sample_program.h"
#include "system/listing_host.h"
#include "system/manager_window.h"

namespace kelozipto::test {
namespace {

std::size_t CountReplies(const RecordingWindow& window, AllDataReply reply) {
  return std::ranges::count(window.Received(), static_cast<WPARAM>(reply),
                            &ReceivedMessage::wParam);
}

void AwaitRefusal(const ListingHost& host) {
  REQUIRE(WaitUntil([&] { return !host.RegistInfoWnd(); }));
}

// As a full queue does; Wine's has no limit.
LRESULT CALLBACK LoseFirstStop(int code, WPARAM wParam, LPARAM lParam) {
  static bool lost = false;
  UINT& message = reinterpret_cast<MSG*>(lParam)->message;
  if (message == static_cast<UINT>(ManagerMessage::kTerminate) && !std::exchange(lost, true)) {
    message = WM_NULL;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_CASE("a stop ahead of a long queue answers the scans and the dry run, and each caller waits") {
  constexpr std::size_t kScans = 200;
  ListingHost host;
  StandinHost tray;
  const RecordingWindow teenWindow;
  const RecordingWindow dryRun;
  host.InitTrayInterface(&tray);
  host.TeenModeChanged(1, teenWindow.Handle());
  host.window.Clear();

  std::optional<HeldMessage> held{ManagerMessage::kRegistSpeedWnd};
  host.RegistSpeedWnd(0, 0);
  for (std::size_t scan = 0; scan < kScans; ++scan) {
    host.GetAllData(host.window.Handle(), host.kAnswer, kCollectPrograms | kCollectServices, FALSE);
  }
  REQUIRE(host.FastOptmSimulate(dryRun.Handle(), WM_APP));
  REQUIRE(tray.NotifyStart({0, 0, L"D:\\game.exe", L""}, L"C:\\Windows\\explorer.exe") !=
          kNoticePassed);

  Thread first;
  Thread second;
  first.Start(host.TerminateZipto);
  AwaitRefusal(host);
  second.Start(host.TerminateZipto);
  CHECK_FALSE(second.Join(200ms));
  held.reset();

  second.Join();
  CHECK_FALSE(FindManagerWindow());
  CHECK(CountReplies(host.window, AllDataReply::kData) == 0);
  CHECK(CountReplies(host.window, AllDataReply::kFinished) == kScans);
  // Without a result, as when there was no memory for one.
  CHECK(dryRun.WaitForCount(1).at(0).lParam == 0);
  CHECK(teenWindow.Received().empty());
}

TEST_CASE("a request that races with the stop is either refused or answered") {
  ListingHost host;
  host.window.Clear();
  std::atomic<std::size_t> accepted = 0;
  {
    Thread callers[4];
    for (Thread& caller : callers) {
      caller.Start([&] {
        while (accepted < 2000 && host.GetAllData(host.window.Handle(), host.kAnswer, 0, FALSE)) {
          ++accepted;
        }
      });
    }
    REQUIRE(WaitUntil([&] { return accepted > 0; }));
    host.TerminateZipto();
  }
  CHECK(CountReplies(host.window, AllDataReply::kFinished) == accepted);
}

TEST_CASE("a stop whose message is lost comes about all the same") {
  ListingHost host;
  const DWORD windowThread = GetWindowThreadProcessId(FindManagerWindow(), nullptr);
  const Unique<HHOOK, UnhookWindowsHookEx> hook{
      SetWindowsHookExW(WH_GETMESSAGE, LoseFirstStop, nullptr, windowThread)};
  REQUIRE(hook);
  host.TerminateZipto();
  CHECK_FALSE(FindManagerWindow());
}

TEST_CASE("after the stop KillProcess ends nothing, not even the rest of the group") {
  const SampleProgram front{L"front.exe"};
  const SampleProgram helper{L"helper.exe"};
  for (const wchar_t* name : {L"front.exe", L"helper.exe"}) {
    Rate(name, R"(name="Part" groupname="Office" adv="3")");
  }
  ListingHost host;
  host.ScanUntil(2);
  host.TerminateZipto();

  const DWORD pid = front.Pid();
  host.KillProcess(front.Path().c_str(), &pid, 1);
  CHECK_FALSE(helper.WaitForExit(500ms));
}

TEST_CASE("the tray's callback stays valid after FreeLibrary, also without a start") {
  const LoadedLibrary library;
  StandinHost tray;
  library.InitTrayInterface(&tray);
  FreeLibrary(library.module);
  REQUIRE(GetModuleHandleW(kLibraryPath));
  CHECK(tray.NotifyStart({0, 0, L"D:\\game.exe", L""}) == kNoticePassed);
}

// Wine ends the other threads at exit wherever they are. One ended while it queued itself on a lock
// leaves Wine's list of waiters locked, and the exit then spins for ever as it frees memory that
// thread waited for. Held by the exiting thread, the loader's, the process's and every heap's locks
// keep the callers waiting in them, not queueing, when they are ended; the library's own locks stay
// as the callers left them. Taken in the order in which the exit takes the first two.
void HoldSystemLocksForExit() {
  using LockLoader = LONG NTAPI(ULONG flags, ULONG * state, ULONG_PTR * cookie);
  static auto* const lockLoader = FindSystemFunction<LockLoader>(L"ntdll.dll", "LdrLockLoaderLock");
  static auto* const lockProcess =
      FindSystemFunction<void NTAPI()>(L"ntdll.dll", "RtlAcquirePebLock");
  ULONG_PTR cookie = 0;
  if (lockLoader) lockLoader(0, nullptr, &cookie);
  if (lockProcess) lockProcess();
  constexpr DWORD kMostHeaps = 256;
  static HANDLE heaps[kMostHeaps];
  const DWORD count = GetProcessHeaps(kMostHeaps, heaps);
  for (DWORD index = 0; index < count && index < kMostHeaps; ++index) HeapLock(heaps[index]);
}

// What counts is that the process then ends, and with its own exit code. The locks are taken once
// the report is out.
TEST_CASE("a host may free the library and exit without a stop, with threads inside exports") {
  REQUIRE(std::atexit(HoldSystemLocksForExit) == 0);
  ListingHost& host = *new ListingHost;
  FreeLibrary(host.module);
  CHECK(host.Scan());
  for (Thread& caller : *new std::array<Thread, 2>) {
    caller.Start([&host] {
      for (wchar_t name[32];;) {
        host.GeDisplayNameByFilePath(L"C:\\a.exe", name, std::size(name));
        host.FreeAllData(host.GetWin10Soft());
        host.FastOptmSimulate(nullptr, 0);
      }
    });
  }
}

}  // namespace
}  // namespace kelozipto::test
