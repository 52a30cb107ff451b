// What the tests against the cloud server share: the server, the network library and a running task
// queue.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/registry.h"
#include "base/task_queue.h"
#include "base/text.h"
#include "monitor/load_doubles.h"
#include "suite/base_library.h"
#include "suite/machine_id.h"
#include "support/cloud_server.h"
#include "support/test_clock.h"

namespace kelozipto::test {

struct OnlineFixture {
  OnlineFixture() {
    LoadBaseLibraries();
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kNetmonKey);
    tasks.Start();
  }

  std::wstring Url(std::string_view path) const { return Utf8ToCString(server.Url(path)); }

  // Of the requests for that path, once the queued tasks have run.
  std::vector<std::string> Targets(const std::string& path) {
    AwaitQueuedTasks(tasks);
    std::vector<std::string> targets;
    for (const CloudRequest& request : server.Requests(path)) targets.push_back(request.target);
    return targets;
  }

  // A beacon waits only briefly for the server, which may note it later than that.
  std::vector<std::string> Beacons(std::size_t count = 1) {
    server.WaitForRequests(kStatPath, count);
    return Targets(kStatPath);
  }

  // A test program has no version of its own.
  static std::string Beacon1200(int requester, int result) {
    return Format("/stat?mid=%ls&type=1200&k1=%d&k2=%d&k3=0%%2c0%%2c0%%2c0", GetMachineId().c_str(),
                  requester, result);
  }

  CloudServer server;
  TestClock clock;
  CTaskQueue tasks;
};

// The ways in which a transfer fails whatever was asked.
inline std::vector<CloudReply> FailingReplies(const std::string& payload, Encoding encoding) {
  return {{payload, encoding, Manner::kWhole, 404},
          {""},
          {payload, encoding, Manner::kAsGzip},
          {payload, encoding, Manner::kCutShort},
          {kRefusingUrl, Encoding::kPlain, Manner::kRedirect}};
}

}  // namespace kelozipto::test
