#include "optimise/update_notice.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "support/siblings.h"
#include "support/test_clock.h"
#include "support/waiting.h"

namespace kelozipto::test {

TEST_CASE("An update notice is started at most once a minute, and only for a file that is there") {
  TestClock clock{Tick{59'999}};
  const auto launch = [](std::int64_t softId, const std::wstring& path = HostPath()) {
    LaunchPatchbell(path, {.name = L"Editor", .softid = softId});
  };
  const auto awaitNotice = [](std::size_t number) {
    REQUIRE(WaitUntil([&] { return ReadSiblingLog(kPatchbellLog).size() >= number; }));
    return ReadSiblingLog(kPatchbellLog)[number - 1];
  };

  launch(1);
  clock.Advance(1ms);
  launch(2, L"C:\\missing.exe");
  launch(3);
  CHECK(awaitNotice(1).ends_with(L"/softid=3"));

  clock.Advance(59'999ms);
  launch(4);
  clock.Advance(1ms);
  launch(5);
  CHECK(awaitNotice(2).ends_with(L"/softid=5"));
}

}  // namespace kelozipto::test
