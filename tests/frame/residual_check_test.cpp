// What a product leaves behind, from the closing of its window to the user's lasting choice. The
// manager is linked in, so that its clock can be advanced.
#include <windows.h>

#include <string>

#include <doctest/doctest.h>

#include "base/handle.h"
#include "base/ini_file.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/window.h"
#include "base/writer_mutex.h"
#include "frame/manager_fixture.h"
#include "kelozipto/kelozipto.h"
#include "model/provider_records.h"
#include "monitor/load_doubles.h"
#include "support/cloud_server.h"
#include "support/held_mutex.h"
#include "support/recording_window.h"
#include "support/sample_program.h"
#include "support/sample_service.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

// Longer than a notice can hold.
constexpr wchar_t kGroup[] = L"The Office Suite of Rather Many Words";
const std::wstring kGroupInNotice{kGroup, 31};

void RateMember(const wchar_t* name, int sort, const wchar_t* group = kGroup) {
  GiveVerdict(name, Format(R"(<reply><js name="Part" groupname="%ls" groupsort="%d"/></reply>)",
                           group, sort));
}

struct Notice {
  ResidualNotice kind;
  ResidualStatusRecord status;
};

struct ResidualFixture : ManagerFixture {
  ResidualFixture() {
    RateMember(L"front.exe", 10);
    RateMember(L"helper.exe", 250);
    Start();
    REQUIRE(WaitUntil([&] { return HasVerdict(front.Path()) && HasVerdict(helper.Path()); }));
    SetGroupResidualState(1);
    RegistGroupResidualNotify(listener.Handle(), WM_APP);
    StopTicks();
  }

  // Reports that the product's window has closed, and lets the check run.
  void CloseWindow() {
    ResidualCheckRequestBlock request{};
    request.pid = front.Pid();
    CopyToField(request.path, front.Path());
    REQUIRE(SendCopyData(Manager().Window(), static_cast<ULONG_PTR>(CopyDataCode::kResidualCheck),
                         AsBytes(request), SMTO_BLOCK, kPatience));
    clock.Advance(10s);
  }

  bool IsSilent() const { return listener.Received().empty(); }

  Notice TakeNotice() {
    const auto messages = listener.WaitForCount(1);
    CHECK(messages.size() == 1);
    listener.Clear();
    const auto status = TakeBlock<ResidualStatusRecord>(messages[0].lParam);
    return {ResidualNotice{messages[0].wParam}, *status};
  }

  // The gate is free again once the answer has been dealt with.
  static void AwaitGate() {
    REQUIRE(WaitUntil([] { return Manager().TryBeginOperation(); }));
    Manager().EndOperation();
  }

  static int StoredChoice(const std::wstring& group = kGroup) {
    return AnyIniFile(MakeModulePath(L"autooptm.ini")).ReadInt(ToLower(group) + L"_1", L"autooptm");
  }

  const CloudServer server;
  const SampleProgram front{L"front.exe"};
  const SampleProgram helper{L"helper.exe"};
  const SampleProgram stranger{L"stranger.exe"};
  RecordingWindow listener;
};

TEST_CASE_FIXTURE(ResidualFixture,
                  "what stays behind is reported, closed on request, and from then on at once") {
  clock.Advance(10min);
  CloseWindow();
  CHECK_MESSAGE(IsSilent(), "the product is still in use");

  front.End();
  CloseWindow();
  const Notice found = TakeNotice();
  CHECK(found.kind == ResidualNotice::kFound);
  CHECK(found.status.size == sizeof found.status);
  CHECK(found.status.groupName == kGroupInNotice);
  CHECK(found.status.itemCount == 1);
  CHECK(helper.IsRunning());

  CHECK_FALSE(DoOptmGroupResidual(TRUE, L"Another", TRUE));
  REQUIRE(DoOptmGroupResidual(TRUE, ToLower(kGroupInNotice).c_str(), TRUE));
  CHECK(TakeNotice().kind == ResidualNotice::kClosed);
  CHECK(helper.WaitForExit());
  CHECK(StoredChoice() == 1);
  AwaitGate();
  CHECK_FALSE(DoOptmGroupResidual(TRUE, kGroup, FALSE));

  const SampleProgram nextHelper{L"helper.exe"};
  CloseWindow();
  CHECK_MESSAGE(nextHelper.IsRunning(), "a run has only just ended");
  clock.Advance(1min);
  CloseWindow();
  CHECK(TakeNotice().kind == ResidualNotice::kClosed);
  CHECK(nextHelper.WaitForExit());
  CHECK(stranger.IsRunning());
}

TEST_CASE_FIXTURE(ResidualFixture,
                  "a window that is gone hears nothing, and keeps nobody else from it") {
  RegistGroupResidualNotify(listener.Handle(), 0);
  RegistGroupResidualNotify(RecordingWindow{}.Handle(), WM_APP);
  front.End();
  clock.Advance(10min);
  CloseWindow();

  // Had that check told the window that is gone, this one would have to wait for 15 minutes.
  RegistGroupResidualNotify(listener.Handle(), WM_APP);
  CloseWindow();
  CHECK(TakeNotice().kind == ResidualNotice::kFound);
}

TEST_CASE_FIXTURE(ResidualFixture, "services count as left behind once the configuration says so") {
  RateMember(L"Updater", 250);
  const SampleService updater{L"Updater"};
  REQUIRE(WaitUntil([&] {
    listener.Clear();
    GetAllData(listener.Handle(), WM_APP, kCollectServices, FALSE);
    return AllDataPtr { listener.WaitForCount(2)[0].Block<AllDataBlock>() } -> serviceCount == 1;
  }));
  listener.Clear();
  front.End();
  clock.Advance(10min);
  CloseWindow();
  CHECK(TakeNotice().status.itemCount == 1);

  server.ServeConfig(
      R"({"residue": {"@self": {"attributes": {"calcproc": "1", "calcservice": "1"}}}})");
  // The daily query brings it.
  clock.Advance(24h);
  PassSeconds(60);
  AwaitQueuedTasks(Manager().Tasks());
  clock.Advance(15min);
  CloseWindow();
  CHECK(TakeNotice().status.itemCount == 2);

  REQUIRE(DoOptmGroupResidual(TRUE, kGroup, FALSE));
  CHECK(TakeNotice().kind == ResidualNotice::kClosed);
  CHECK(helper.WaitForExit());
  // The run ends the service's process as soon as the service has been asked to stop. Whether the
  // service reported itself stopped before that is a race, and under Wine a service whose process
  // was terminated goes on reading as running: its process tells.
  CHECK(updater.WaitForExit());
}

TEST_CASE_FIXTURE(ResidualFixture, "a choice made with the name from a notice is the group's") {
  REQUIRE(SetAutoOptmGroupResidual(kGroupInNotice.c_str(), 2));
  CHECK(StoredChoice() == 2);
  front.End();
  clock.Advance(10min);
  CloseWindow();
  CHECK(IsSilent());
  CHECK(helper.IsRunning());

  // Once two groups begin so, the name stands for neither.
  const std::wstring twinGroup = kGroup + std::wstring{L" Two"};
  RateMember(L"twin.exe", 250, twinGroup.c_str());
  const SampleProgram twin{L"twin.exe"};
  REQUIRE(WaitUntil([&] {
    GetAllData(listener.Handle(), WM_APP, kCollectPrograms, FALSE);
    return HasVerdict(twin.Path());
  }));
  REQUIRE(SetAutoOptmGroupResidual(kGroupInNotice.c_str(), 1));
  CHECK(StoredChoice(kGroupInNotice) == 1);
  CHECK(StoredChoice() == 2);
  CHECK(StoredChoice(twinGroup) == 0);
}

TEST_CASE_FIXTURE(ResidualFixture, "the user is not asked early, often, or after saying never") {
  front.End();
  clock.Advance(9min);
  CloseWindow();
  CHECK_MESSAGE(IsSilent(), "the warm-up is not over");

  clock.Advance(1min);
  SetGroupResidualState(0);
  CloseWindow();
  CHECK_MESSAGE(IsSilent(), "the check is switched off");

  SetGroupResidualState(1);
  CloseWindow();
  CHECK(TakeNotice().kind == ResidualNotice::kFound);
  clock.Advance(14min);
  CloseWindow();
  CHECK_MESSAGE(IsSilent(), "the last notice is too recent");
  clock.Advance(1min);
  CloseWindow();
  CHECK(TakeNotice().kind == ResidualNotice::kFound);

  REQUIRE(DoOptmGroupResidual(FALSE, kGroup, TRUE));
  AwaitGate();
  CHECK(StoredChoice() == 2);
  clock.Advance(15min);
  CloseWindow();
  CHECK(IsSilent());
  CHECK(helper.IsRunning());
}

TEST_CASE_FIXTURE(ResidualFixture, "a choice that the file cannot take holds until the stop") {
  const std::wstring path = MakeModulePath(L"autooptm.ini");
  WriteTextFile(path, "");
  front.End();
  clock.Advance(10min);
  CloseWindow();
  CHECK(TakeNotice().kind == ResidualNotice::kFound);
  {
    const UniqueHandle held{
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
    REQUIRE(held);
    REQUIRE(DoOptmGroupResidual(FALSE, kGroup, TRUE));
    AwaitGate();
  }
  CHECK(StoredChoice() == 0);
  clock.Advance(15min);
  CloseWindow();
  CHECK_MESSAGE(IsSilent(), "the user said never");
  CHECK(helper.IsRunning());
}

TEST_CASE_FIXTURE(ResidualFixture,
                  "a choice in the file holds while another host keeps its mutex") {
  WriteTextFile(MakeModulePath(L"autooptm.ini"),
                "[the office suite of rather many words_1]\r\nautooptm=2\r\n");
  const HeldMutex other{L"KeloxAutoOptmMutex"};
  front.End();
  // The deferred start has the file read off the window thread, which waits as writers do.
  clock.Advance(10min);
  REQUIRE(clock.AwaitWaiter(kWriterMutexWait));
  clock.Advance(kWriterMutexWait);
  AwaitQueuedTasks(Manager().Tasks());
  CloseWindow();
  CHECK(IsSilent());
  CHECK(helper.IsRunning());
}

}  // namespace
}  // namespace kelozipto::test
