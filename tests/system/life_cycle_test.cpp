// The built library from before its start until after its stop.
#include <windows.h>

#include <iterator>
#include <string>

#include <doctest/doctest.h>

#include "base/event.h"
#include "base/files.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/thread.h"
#include "support/loaded_library.h"
#include "support/recording_window.h"
#include "system/manager_window.h"

namespace kelozipto::test {
namespace {

constexpr UINT kAnswer = WM_APP;

void RemoveSiblings(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  const UniqueFindHandle search{FindFirstFileW(JoinPath(folder, L"*").c_str(), &entry)};
  do {
    const std::wstring path = JoinPath(folder, entry.cFileName);
    if (entry.cFileName[0] == L'.' || path == kLibraryPath || path == HostPath()) continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      RemoveSiblings(path);
    } else {
      REQUIRE(DeleteFileW(path.c_str()));
    }
  } while (FindNextFileW(search.Get(), &entry));
}

void CheckRequestsAreRefused(const LoadedLibrary& library, HWND window) {
  for (const auto request : {library.FastOptm, library.FastOptm2, library.FastOptmForGameMode,
                             library.DoOptm, library.FastOptmSimulate}) {
    CHECK_FALSE(request(window, kAnswer));
  }
  for (const auto request : {library.FastOptm3, library.FastOptmForGameMode3, library.DoOptm3}) {
    CHECK_FALSE(request(kTrimFileCache, window, kAnswer));
  }
  CHECK_FALSE(library.GetAllData(window, kAnswer, kCollectPrograms, FALSE));
  CHECK_FALSE(library.AddProcData(nullptr, 0));
  CHECK_FALSE(library.AddServiceData(nullptr, 0));
  CHECK_FALSE(library.AddAdProcData(nullptr, 0));
  CHECK_FALSE(library.AddSystemOptm(kRunClosePrograms));
  CHECK_FALSE(library.RegistInfoWnd());
  CHECK_FALSE(library.UnregistInfoWnd());
  CHECK_FALSE(library.RegistSpeedWnd(1, 2));
  CHECK_FALSE(library.RegistSpeedWnd2(1, 2));
  CHECK_FALSE(library.DoOptmGroupResidual(TRUE, L"Group", FALSE));
}

void CheckResultsWithoutManager(const LoadedLibrary& library) {
  DWORD figure = 7;
  UsageFigures usage{};
  GroupInfoBlock group{};
  wchar_t name[8] = L"stale";
  CHECK_FALSE(library.GetUnknownData(FigureKind::kMemoryLoad, &figure));
  CHECK(figure == 7);
  CHECK_FALSE(library.GetOutData(&usage));
  CHECK_FALSE(library.QueryGroupInfo(L"Group", &group));
  CHECK_FALSE(library.GetGroupInterface(L"Group"));
  CHECK_FALSE(library.GetOptmProcess(GetCurrentProcessId()));
  CHECK_FALSE(library.GetOptmService(L"Service"));
  CHECK_FALSE(library.GetWin10Soft());
  CHECK_FALSE(library.SetGroupResidualState(1));
  CHECK_FALSE(library.RegistGroupResidualNotify(nullptr, kAnswer));
  CHECK_FALSE(library.SetAutoOptmGroupResidual(L"Group", 1));
  CHECK_FALSE(library.InitTrayInterface(nullptr));
  CHECK_FALSE(library.GeDisplayNameByFilePath(L"C:\\a.exe", name, std::size(name)));
  CHECK(name[0] == L'\0');

  CHECK(library.GetLevelByScore(100) == 2);
  CHECK(library.IsProcessRunningByName(HostImageName().c_str()));
  CHECK_FALSE(library.IsProcessRunningByName(nullptr));
  library.FreeAllData(nullptr);
  library.FreeProcData(nullptr);
  library.TerminateZipto();
}

void StartFromTwoThreads(const LoadedLibrary& library) {
  const Event go;
  Thread threads[2];
  bool canPost[2] = {};
  for (const int index : {0, 1}) {
    threads[index].Start([&, index] {
      go.Wait();
      canPost[index] = library.InitZipto() && library.RegistSpeedWnd(0, 0);
    });
  }
  go.Set();
  for (const Thread& thread : threads) thread.Join();
  CHECK(canPost[0]);
  CHECK(canPost[1]);
  const HWND manager = FindManagerWindow();
  REQUIRE(manager);
  CHECK_FALSE(FindManagerWindow(manager));
  CHECK(GetWindowLongW(manager, GWL_STYLE) == 0x5600'0000);
  CHECK(reinterpret_cast<HCURSOR>(GetClassLongPtrW(manager, GCLP_HCURSOR)) ==
        LoadCursorW(nullptr, IDC_ARROW));
}

void AwaitEndOfRun(const LoadedLibrary& library, RecordingWindow& window) {
  const auto reports = window.WaitForMatch(
      [](const ReceivedMessage& report) { return Progress{report.wParam} == Progress::kFinished; });
  library.FreePointer(reports.back().Block<MemoryReport>());
  window.Clear();
}

void LiveAndStop() {
  const LoadedLibrary library;
  RecordingWindow window;
  CheckRequestsAreRefused(library, window.Handle());
  CheckResultsWithoutManager(library);

  StartFromTwoThreads(library);
  const HWND manager = FindManagerWindow();
  const UniqueHandle windowThread{
      OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(manager, nullptr))};

  // Only TerminateZipto stops it; the stop message alone does not.
  constexpr UINT kClosingMessages[] = {WM_CLOSE, WM_DESTROY, WM_NCDESTROY, WM_QUIT,
                                       static_cast<UINT>(ManagerMessage::kTerminate)};
  for (const UINT message : kClosingMessages) {
    CHECK(SendMessageW(manager, message, 0, 0) == 0);
    PostMessageW(manager, message, 0, 0);
  }
  CHECK(library.AddProcData(nullptr, 5));
  for (const auto needsBlock : {ManagerMessage::kGetAllData, ManagerMessage::kAddProcData,
                                ManagerMessage::kKillProcess, ManagerMessage::kItemOptimized}) {
    PostMessageW(manager, static_cast<UINT>(needsBlock), 0, 0);
  }

  {
    const HeldMessage held{ManagerMessage::kFastOptm2};
    REQUIRE(library.FastOptm2(window.Handle(), kAnswer));
    CHECK_FALSE(library.FastOptm(window.Handle(), kAnswer));
    CHECK_FALSE(library.FastOptmSimulate(window.Handle(), kAnswer));
  }
  AwaitEndOfRun(library, window);
  REQUIRE(library.FastOptm(window.Handle(), kAnswer));
  AwaitEndOfRun(library, window);

  library.TerminateZipto();
  CHECK(WaitFor(windowThread.Get(), 0ms));
  library.TerminateZipto();
  CHECK(library.InitZipto());
  CHECK_FALSE(FindManagerWindow());
  CheckRequestsAreRefused(library, window.Handle());
  CHECK(window.Received().empty());
}

TEST_CASE("the library starts once, serves one run at a time and stops for good") { LiveAndStop(); }

TEST_CASE("it does all that with no other component of the suite present") {
  RemoveSiblings(SuiteRoot());
  REQUIRE_FALSE(FileExists(MakeSuitePath(L"KeloBase.dll")));
  LiveAndStop();
}

}  // namespace
}  // namespace kelozipto::test
