// The built library's load figures, on the real clock.
#include <windows.h>

#include <list>

#include <doctest/doctest.h>

#include "base/com.h"
#include "base/system_facts.h"
#include "support/sample_program.h"
#include "support/siblings.h"
#include "system/listing_host.h"

namespace kelozipto::test {
namespace {

constexpr DWORD kOn = 1;

TEST_CASE("the ball shows the memory load, or in smart mode a score that follows busy programs") {
  const LoadedLibrary library;
  const ComPtr<IBallInfo> ball{library.CreateBallInfo()};
  const auto shows = [&](const auto& condition) {
    return WaitUntil([&] {
      ball->Refresh();
      return condition();
    });
  };
  ball->Refresh();
  CHECK(ball->GetDisplayValue() == 0);

  const Traffic traffic;
  traffic.SetTotal({.firstRate = 1000, .secondRate = 2000});
  const ListingHost host;
  ball->SetOption(BallOption::kNetworkRates, &kOn, sizeof kOn);
  ball->Refresh();
  DWORD first = 0;
  DWORD second = 0;
  ball->GetNetworkRates(&first, &second);
  CHECK(first == 2000);
  CHECK(second == 1000);

  std::list<SampleProgram> burners;
  while (burners.size() < GetProcessorCount()) {
    burners.emplace_back(L"burner.exe", Arguments{sample::kNoWindow, sample::kBurnCpu});
  }
  CHECK(shows([&] { return ball->GetCpuUsage() >= 80; }));
  CHECK(ball->GetDisplayValue() == ball->GetMemoryUsage());
  CHECK_FALSE(ball->IsScoreDisplayed());
  UsageFigures usage{};
  CHECK(host.GetOutData(&usage));
  CHECK(usage.cpuUsage > 50);

  host.SetSmartMode(TRUE);
  CHECK(shows([&] { return ball->GetDisplayValue() >= 70; }));
  CHECK(ball->IsScoreDisplayed());
  FigureSet figures{};
  CHECK(host.GetUnknownData(FigureKind::kScore, &figures.highCpu));
  CHECK(figures.score > 50);
}

}  // namespace
}  // namespace kelozipto::test
