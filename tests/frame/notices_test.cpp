// What the host and the tray tell the manager, where its effect depends on the time.
#include <windows.h>

#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/text.h"
#include "cloud/event_requests.h"
#include "cloud/json_text.h"
#include "frame/manager_fixture.h"
#include "host/standin_host.h"
#include "monitor/load_doubles.h"
#include "support/cloud_server.h"
#include "support/recording_window.h"
#include "support/sample_program.h"
#include "support/sample_service.h"
#include "support/siblings.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

struct NoticesFixture : ManagerFixture {
  NoticesFixture() {
    Start();
    StopTicks();
  }

  const CloudServer server;
};

TEST_CASE_FIXTURE(NoticesFixture, "a game mode is reported when it changes, education each time") {
  CEventRequestQueue::Instance().requestSwitch = true;
  CEventRequestQueue::Instance().spanMinutes = 0;
  for (const DWORD mode : {0, 1, 1, 0}) GameModeChanged(mode);
  for (const DWORD mode : {1, 1}) EduModeChanged(mode);
  AwaitQueuedTasks(Manager().Tasks());

  std::vector<std::string> events;
  for (const CloudRequest& request : server.Requests(kEventPath)) {
    const Json::Value event = ReadJson(request.content);
    events.push_back(Format("%d/%d", event["kind_watch"].asInt(), event["operation"].asInt()));
  }
  CHECK(events == std::vector<std::string>{"4/1", "4/2", "2/1", "2/1"});
}

TEST_CASE_FIXTURE(NoticesFixture,
                  "a start has the software manager offer an update, once a minute") {
  GiveVerdict(L"old.exe",
              R"(<reply><js name="Old" adv="1" returnappvault="1" softid="7"/></reply>)");
  GiveVerdict(L"marker.exe", R"(<reply><js name="Marker" adv="1"/></reply>)");
  StandinHost tray;
  InitTrayInterface(&tray);
  const SampleProgram old{L"old.exe"};
  const auto start = [&](const SampleProgram& program) {
    tray.NotifyStart({program.Pid(), 0, program.Path(), program.CommandLine()});
    REQUIRE(WaitUntil([&] { return HasVerdict(program.Path()); }));
  };
  const auto offers = [] { return ReadSiblingLog(kPatchbellLog); };

  // The cloud's answer brings the first offer; later ones come from the cache.
  start(old);
  REQUIRE(WaitUntil([&] { return offers().size() == 1; }));
  CHECK(offers()[0].ends_with(LR"(/SDLGPATH="C:\Programs\old.exe" /softid=7)"));
  start(old);
  start(SampleProgram{L"marker.exe"});
  CHECK_FALSE(WaitUntil([&] { return offers().size() > 1; }, 2s));

  clock.Advance(1min);
  start(old);
  CHECK(WaitUntil([&] { return offers().size() == 2; }));
}

TEST_CASE_FIXTURE(NoticesFixture, "a service that was handed over is hidden for fifteen minutes") {
  GiveVerdict(L"Updater", R"(<reply><js name="Updater" adv="3" hide15min="1"/></reply>)");
  GiveVerdict(L"Backup", R"(<reply><js name="Backup" adv="3"/></reply>)");
  const SampleService updater{L"Updater"};
  const SampleService backup{L"Backup"};
  RecordingWindow window;
  const auto scan = [&] {
    window.Clear();
    GetAllData(window.Handle(), WM_APP, kCollectServices, FALSE);
    return AllDataPtr{window.WaitForCount(2)[0].Block<AllDataBlock>()};
  };
  REQUIRE(WaitUntil([&] { return scan()->serviceCount == 2; }));

  REQUIRE(AddServiceData(scan()->services, 2));
  REQUIRE(scan()->serviceCount == 1);
  clock.Advance(15min);
  const AllDataPtr lists = scan();
  REQUIRE(lists->serviceCount == 1);
  CHECK(lists->services[0].name == backup.Name());
  clock.Advance(1ms);
  CHECK(scan()->serviceCount == 2);
}

}  // namespace
}  // namespace kelozipto::test
