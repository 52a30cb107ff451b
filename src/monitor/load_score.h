// The arithmetic that condenses four loads into one score, and what steadies that score for the
// eye. Nothing here measures anything or has a lock.
#pragma once

#include <windows.h>

#include <cstddef>
#include <deque>
#include <optional>

#include "base/clock.h"

namespace kelozipto {

// A percentage for each resource: its load, or its weight in the score.
struct ResourceShares {
  DWORD disk = 0;
  DWORD memory = 0;
  DWORD cpu = 0;
  DWORD network = 0;
};

struct ScoreWeights {
  std::optional<ResourceShares> base;  // They add up to 100.
  ResourceShares special;  // Of a resource under strain, up to 100; 0 is not configured.
};

// From 1 to 100. One resource under strain is enough for a high score.
DWORD RawLoadScore(const ResourceShares& loads, const ScoreWeights& weights, bool isWin10);

struct LoadScore {
  DWORD score = 0;
  DWORD level = 0;  // 0 to 2.

  friend bool operator==(const LoadScore&, const LoadScore&) = default;
};

// Averages the raw scores: slow to rise, quick to fall.
class ScoreHistory {
 public:
  LoadScore Add(DWORD rawScore, std::size_t historyLength);

 private:
  std::deque<DWORD> scores_;
  DWORD level_ = 0;
};

// Keeps an optimisation run's own work from showing as a rise in load.
class ScoreHold {
 public:
  // Without a score, an earlier cap stays.
  void Begin(std::optional<DWORD> shownScore);
  // The cap lasts for 15 seconds more.
  void End(Tick now);

  LoadScore Apply(LoadScore score, Tick now);

 private:
  DWORD cap_ = 0;
  bool active_ = false;
  std::optional<Tick> endedAt_;
};

}  // namespace kelozipto
