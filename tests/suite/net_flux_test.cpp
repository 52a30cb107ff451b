#include "suite/net_flux.h"

#include <doctest/doctest.h>

#include "base/paths.h"
#include "support/siblings.h"
#include "support/test_clock.h"

namespace kelozipto::test {
namespace {

CNetFluxProvider NewProvider() { return CNetFluxProvider{MakeModulePath(L"Kelonetctrl.dll")}; }

TEST_CASE("without the driver's library, or its exports, there is no driver and no traffic") {
  for (const wchar_t* file : {L"absent.dll", L"lanplay.dll"}) {
    CNetFluxProvider provider{MakeModulePath(file)};
    CHECK_FALSE(provider.IsDriverRunning(true));
    CHECK(provider.GetTotalFlowRate() == 0);
    CHECK_FALSE(provider.GetBallNetworkRates());
    CHECK_FALSE(provider.GetProcessFluxRecord(100));
    CHECK_FALSE(provider.GetTopFluxProcess());
    CHECK(GetModuleHandleW(file) == nullptr);
  }
}

TEST_CASE("the driver's state is kept until a new answer is forced") {
  const Traffic traffic;
  CNetFluxProvider provider = NewProvider();
  CHECK(provider.IsDriverRunning());
  traffic.SetDriverRunning(false);
  CHECK(provider.IsDriverRunning());
  CHECK_FALSE(provider.IsDriverRunning(true));
  CHECK_FALSE(provider.IsDriverRunning());
  CHECK_FALSE(provider.GetBallNetworkRates());
}

TEST_CASE("the machine's rates are added, and reach the ball the other way round") {
  const Traffic traffic;
  traffic.SetTotal({.firstRate = 30, .secondRate = 0x1'0000'0500});
  const CNetFluxProvider& provider = CNetFluxProvider::Instance();
  CHECK(provider.GetTotalFlowRate() == 0x500 + 30);
  CHECK(provider.GetTotalFlowRate2() == 0x500);
  CHECK(provider.GetBallNetworkRates().value().first == 0x1'0000'0500);
  CHECK(provider.GetBallNetworkRates().value().second == 30);
}

TEST_CASE("a process's traffic is refreshed once a second, also across the wrap of the ticks") {
  TestClock clock{Tick{0} - 500ms};
  const Traffic traffic;
  CNetFluxProvider provider = NewProvider();
  traffic.SetProcess(100, {1, 2, 3, 4});
  const ProcessFluxRecord record = provider.GetProcessFluxRecord(100).value();
  CHECK(std::vector{record.firstTotal, record.secondTotal, record.firstRate, record.secondRate} ==
        std::vector<std::uint64_t>{1, 2, 3, 4});

  traffic.RemoveProcess(100);
  traffic.SetProcess(200, {});
  clock.Advance(999ms);
  CHECK(provider.GetProcessFluxRecord(100));
  CHECK_FALSE(provider.GetProcessFluxRecord(200));
  clock.Advance(1ms);
  CHECK_FALSE(provider.GetProcessFluxRecord(100));
  CHECK(provider.GetProcessFluxRecord(200));

  traffic.SetDriverRunning(false);
  clock.Advance(1s);
  CHECK_FALSE(provider.GetProcessFluxRecord(200));
}

TEST_CASE("the top process is the first with the highest second rate, never one at rest") {
  const Traffic traffic;
  const CNetFluxProvider provider = NewProvider();
  traffic.SetProcess(100, {.firstRate = 9000});
  CHECK_FALSE(provider.GetTopFluxProcess());
  traffic.SetProcess(200, {.secondRate = 70});
  traffic.SetProcess(300, {.secondRate = 70});
  CHECK(provider.GetTopFluxProcess().value().pid == 200);
}

}  // namespace
}  // namespace kelozipto::test
