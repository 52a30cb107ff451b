// A host that has started the built library in the test's own process, and the cloud that it asks.
// The library's days pass in seconds here.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>

#include <doctest/doctest.h>

#include "base/bytes.h"
#include "base/text.h"
#include "cloud/json_text.h"
#include "model/messages.h"
#include "support/clock_shift.h"
#include "support/cloud_server.h"
#include "system/listing_host.h"
#include "system/manager_window.h"

namespace kelozipto::test {

inline std::optional<std::string> Get(const LoadedLibrary& library, const std::string& url) {
  BYTE* buffer = nullptr;
  DWORD size = 0;
  if (!library.NMHttpGetBuffer(Utf8ToCString(url).c_str(), &buffer, &size, ToTimeout(kPatience))) {
    return std::nullopt;
  }
  const std::string body{AsText({buffer, size})};
  library.FreeHttpMemory(buffer);
  return body;
}

enum class Operation { kOn = 1, kOff = 2 };

class CloudFixture {
 public:
  static constexpr auto kDeferredStartDelay = 3min;
  static constexpr auto kSlowBootReportDelay = 30min;

  // The library acts on a one-shot timer's message only once the timer is due.
  void FireTimer(TimerId timer, Milliseconds armedFor) const {
    clock.Advance(armedFor);
    SendMessageW(FindManagerWindow(), WM_TIMER, static_cast<WPARAM>(timer), 0);
  }

  // Tasks run in order, so all before a beacon are done once it arrives.
  void AwaitTasks() const {
    const std::size_t beacons = server.Requests(kStatPath).size();
    Get(host, server.Url("/nothing"));
    server.WaitForRequests(kStatPath, beacons + 1);
  }

  // The deferred start asks for the first configuration, and each later one comes with the
  // minute's work a day after the last query.
  void Configure(const std::string& sections) {
    server.ServeConfig(sections);
    if (std::exchange(configured_, true)) {
      clock.Advance(kConfigQueryInterval);
      clock.PassSeconds(FindManagerWindow(), kSecondsPerMinute);
    } else {
      FireTimer(TimerId::kDeferredStart, kDeferredStartDelay);
    }
    AwaitTasks();
  }

  Json::Value AwaitEvent(Operation operation) const {
    Json::Value event;
    REQUIRE(WaitUntil([&] {
      const auto requests = server.Requests(kEventPath);
      if (!requests.empty()) event = ReadJson(requests.back().content);
      return event["operation"].asInt() == static_cast<int>(operation);
    }));
    return event;
  }

  const CloudServer server;
  ListingHost host;
  const ClockShift clock = ClockShift::Of(host.module);

 private:
  static constexpr auto kConfigQueryInterval = 24h;
  static constexpr int kSecondsPerMinute = 60;

  bool configured_ = false;
};

}  // namespace kelozipto::test
