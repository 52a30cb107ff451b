#include "monitor/load_score.h"

#include <doctest/doctest.h>

#include "monitor/load_watch.h"

namespace kelozipto {
namespace {

TEST_CASE("the raw score is the highest of the base score and those of the strained resources") {
  constexpr ResourceShares kMemoryOnly{0, 100, 0, 0};
  const struct {
    const char* what;
    ResourceShares loads;
    ScoreWeights weights;
    bool isWin10;
    DWORD score;
  } cases[] = {
      {"idle", {0, 0, 0, 0}, {}, false, 1},
      {"mixed", {60, 40, 30, 10}, {}, false, 46},
      {"full CPU", {0, 0, 100, 0}, {}, false, 100},
      {"CPU at its limit", {0, 0, 55, 0}, {}, false, 11},
      {"CPU past its limit", {40, 20, 56, 80}, {}, false, 47},  // Weights 27, 13, 56, 4.
      {"CPU weight capped", {0, 0, 100, 0}, {{}, {.cpu = 60}}, false, 60},
      {"memory short", {0, 97, 0, 0}, {}, false, 94},
      {"memory short on Windows 10", {0, 97, 0, 0}, {}, true, 24},
      {"memory weight capped", {0, 97, 0, 0}, {{}, {.memory = 70}}, false, 67},
      {"disk at its limit", {50, 0, 0, 0}, {{}, {.disk = 90}}, false, 25},
      {"disk past its limit", {80, 40, 30, 10}, {{}, {.disk = 90}}, false, 75},
      {"network at its limit", {0, 0, 0, 90}, {}, false, 4},
      {"network past its limit", {10, 20, 50, 100}, {}, false, 60},  // Weights 26, 13, 11, 50.
      {"cloud weights", {40, 10, 0, 0}, {kMemoryOnly, {}}, false, 10},
      {"cloud weights on Windows 10", {40, 10, 0, 0}, {kMemoryOnly, {}}, true, 22},
  };
  for (const auto& c : cases) {
    INFO(std::string{c.what});
    CHECK(RawLoadScore(c.loads, c.weights, c.isWin10) == c.score);
  }
}

TEST_CASE("the averaged score rises one level at a time and falls at once") {
  ScoreHistory history;
  const LoadScore damped = history.Add(95, 3);
  CHECK(damped.level == 1);
  CHECK((damped.score >= 80 && damped.score <= 88));
  CHECK(history.Add(100, 3) == LoadScore{(damped.score + 100) / 2, 2});

  CHECK(history.Add(30, 3) == LoadScore{30, 0});
  CHECK(history.Add(90, 3) == LoadScore{50, 0});
  CHECK(history.Add(90, 3) == LoadScore{70, 0});
  CHECK(history.Add(60, 3) == LoadScore{80, 1});
  CHECK(history.Add(80, 1) == LoadScore{80, 1});
}

TEST_CASE(
    "the hold caps the score until 15 seconds after the start, across the tick count's wrap") {
  constexpr Tick kStart{0xFFFF'F000};
  constexpr LoadScore kHigh{92, 2};
  ScoreHold hold;
  hold.Begin(40);
  CHECK(hold.Apply(kHigh, kStart - 1min) == LoadScore{40, 0});
  hold.End(kStart);
  CHECK(hold.Apply({30, 0}, kStart) == LoadScore{30, 0});
  CHECK(hold.Apply(kHigh, kStart + 14'999ms) == LoadScore{40, 0});
  CHECK(hold.Apply(kHigh, kStart + 15s) == kHigh);

  hold.Begin(std::nullopt);
  CHECK(hold.Apply(kHigh, kStart + 16s) == kHigh);
}

TEST_CASE("a weighted window favours new samples and divides by its full size") {
  WeightedWindow window{4, 1.5};
  window.Add(80);
  CHECK(window.Mean() == 20);
  for (const DWORD sample : {10, 20, 30, 40}) window.Add(sample);
  CHECK(window.Mean() == 29);

  WeightedWindow none{0, 1.0};
  none.Add(80);
  CHECK(none.Mean() == 0);
}

TEST_CASE("the load tests hold a true answer a little below their thresholds") {
  CLoadWatch watch;
  for (int i = 0; i < 4; ++i) CHECK_FALSE(watch.AddCpuSampleAndTest(75, false, true));
  watch.cpuThreshold = 25;
  CHECK_FALSE(watch.AddCpuSampleAndTest(0, false, false));
  watch.cpuThreshold = 80;
  CHECK_FALSE(watch.AddCpuSampleAndTest(100, false, false));
  CHECK(watch.AddCpuSampleAndTest(0, true, false));

  CHECK_FALSE(watch.AddIoSampleAndTest(1001 * kMiB - 1, false));
  CHECK(watch.AddIoSampleAndTest(1001 * kMiB, false));
  CHECK(watch.AddIoSampleAndTest(997 * kMiB, true));
  CHECK_FALSE(watch.AddIoSampleAndTest(997 * kMiB - 1, true));
  watch.ioThreshold = 0;
  CHECK(watch.AddIoSampleAndTest(0, true));
}

}  // namespace
}  // namespace kelozipto
