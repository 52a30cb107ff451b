// The manager's own posts when the system refuses them, as it does while the window's queue is
// full. It is linked in, so that its clock can be advanced and its posts refused.
#include <windows.h>

#include <doctest/doctest.h>

#include "base/bytes.h"
#include "base/window.h"
#include "frame/manager_fixture.h"
#include "kelozipto/kelozipto.h"
#include "model/messages.h"
#include "model/provider_records.h"
#include "support/refusing_poster.h"
#include "support/sample_program.h"

namespace kelozipto::test {
namespace {

bool IsKillOrItemCommand(UINT message) {
  return message == static_cast<UINT>(ManagerMessage::kKillProcess) ||
         message == static_cast<UINT>(ManagerMessage::kItemOptimizeRequest);
}

TEST_CASE_FIXTURE(ManagerFixture, "a refused kill request and item command are made at the tick") {
  // In the group table from the start, where an item command looks for its process.
  const SampleProgram killed{L"killed.exe"};
  const SampleProgram commanded{L"commanded.exe"};
  Start();
  StopTicks();

  RefusingPoster poster;
  poster.Refuse(2, IsKillOrItemCommand);
  const DWORD pid = killed.Pid();
  KillProcess(killed.Path().c_str(), &pid, 1);
  const PerfItemCommandBlock command{sizeof command, commanded.Pid(), {}};
  REQUIRE(SendCopyData(Manager().Window(), static_cast<ULONG_PTR>(CopyDataCode::kItemCommand),
                       AsBytes(command), SMTO_BLOCK, kPatience));
  REQUIRE(poster.Left() == 0);
  CHECK(killed.IsRunning());
  CHECK(commanded.IsRunning());

  PassSeconds(1);
  CHECK(killed.WaitForExit());
  CHECK(commanded.WaitForExit());
}

}  // namespace
}  // namespace kelozipto::test
