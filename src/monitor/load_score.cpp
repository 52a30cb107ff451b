#include "monitor/load_score.h"

#include <algorithm>
#include <numeric>

#include "base/random.h"

namespace kelozipto {
namespace {

using Resource = DWORD ResourceShares::*;

constexpr Resource kDisk = &ResourceShares::disk;
constexpr Resource kMemory = &ResourceShares::memory;
constexpr Resource kCpu = &ResourceShares::cpu;
constexpr Resource kNetwork = &ResourceShares::network;
constexpr Resource kResources[] = {kDisk, kMemory, kCpu, kNetwork};

constexpr DWORD kFullWeight = 100;
constexpr ResourceShares kDefaultWeights{.disk = 50, .memory = 25, .cpu = 20, .network = 5};
constexpr DWORD kDefaultSpecialWeight = 50;

struct Strain {
  Resource resource;
  DWORD abovePercent;
  bool weighsItsLoad;  // The special weight is then only a cap.
  Resource takesRemainder;
};

constexpr Strain kStrains[] = {
    {kDisk, 50, false, kNetwork},
    {kMemory, 95, true, kNetwork},
    {kCpu, 55, true, kNetwork},
    {kNetwork, 90, false, kCpu},
};

constexpr DWORD kLevel1Score = 80;
constexpr DWORD kLevel2Score = 90;
constexpr DWORD kDampedScoreSpread = 9;
constexpr auto kHoldAfterStart = 15s;

DWORD WeightedScore(const ResourceShares& loads, const ResourceShares& weights) {
  DWORD sum = 0;
  for (const Resource resource : kResources) sum += loads.*resource * weights.*resource;
  return sum / kFullWeight;
}

DWORD StrainedWeight(const Strain& strain, DWORD load, DWORD special) {
  if (!strain.weighsItsLoad) return special != 0 ? special : kDefaultSpecialWeight;
  return special != 0 ? std::min(load, special) : load;
}

// The other resources share what the strained one leaves, in their usual proportions.
ResourceShares WeightsUnder(const Strain& strain, DWORD weight) {
  ResourceShares weights;
  weights.*strain.resource = std::min(weight, kFullWeight);

  const DWORD rest = kFullWeight - weights.*strain.resource;
  const DWORD usualRest = kFullWeight - kDefaultWeights.*strain.resource;
  weights.*strain.takesRemainder = rest;
  for (const Resource other : kResources) {
    if (other == strain.resource || other == strain.takesRemainder) continue;
    weights.*other = rest * kDefaultWeights.*other / usualRest;
    weights.*strain.takesRemainder -= weights.*other;
  }
  return weights;
}

constexpr LoadScore WithLevel(DWORD score) {
  if (score >= kLevel2Score) return {score, 2};
  return {score, score >= kLevel1Score ? 1UL : 0UL};
}

}  // namespace

DWORD RawLoadScore(const ResourceShares& loads, const ScoreWeights& weights, bool isWin10) {
  DWORD score = WeightedScore(loads, weights.base.value_or(kDefaultWeights));
  if (isWin10) score = std::max(score, WeightedScore(loads, kDefaultWeights));

  for (const Strain& strain : kStrains) {
    const DWORD load = loads.*strain.resource;
    if (load <= strain.abovePercent || (isWin10 && strain.resource == kMemory)) continue;
    const DWORD weight = StrainedWeight(strain, load, weights.special.*strain.resource);
    score = std::max(score, WeightedScore(loads, WeightsUnder(strain, weight)));
  }
  return std::max(score, DWORD{1});
}

LoadScore ScoreHistory::Add(DWORD rawScore, std::size_t historyLength) {
  historyLength = std::max(historyLength, std::size_t{1});
  if (level_ > 0 && rawScore < kLevel1Score) {
    scores_.assign(historyLength, rawScore);
  } else {
    scores_.push_back(rawScore);
    while (scores_.size() > historyLength) scores_.pop_front();
  }

  LoadScore average = WithLevel(std::reduce(scores_.begin(), scores_.end()) / scores_.size());
  if (level_ == 0 && average.level == 2) {
    // The ball never skips a level on its way up.
    scores_.back() = kLevel1Score + static_cast<DWORD>(WeakRandom{}.Next()) % kDampedScoreSpread;
    average = WithLevel(scores_.back());
  }
  level_ = average.level;
  return average;
}

void ScoreHold::Begin(std::optional<DWORD> shownScore) {
  active_ = true;
  cap_ = shownScore.value_or(cap_);
}

void ScoreHold::End(Tick now) {
  active_ = false;
  endedAt_ = now;
}

LoadScore ScoreHold::Apply(LoadScore score, Tick now) {
  const bool holds = active_ || (endedAt_ && now - *endedAt_ < kHoldAfterStart);
  if (!holds) *this = {};
  return cap_ > 0 && score.score > cap_ ? WithLevel(cap_) : score;
}

}  // namespace kelozipto
