#include "optimise/keep_or_close.h"

#include <vector>

#include <doctest/doctest.h>

namespace kelozipto {
namespace {

using enum Reason;

// At first every condition holds.
struct Conditions final : IConditions {
  bool HasVisibleWindow() const override { return visible; }
  bool HasHungWindow() const override { return troubled; }
  bool IsWireless() const override { return inUse; }
  std::optional<std::uint64_t> SecondRate() const override { return rate; }
  bool IsPlayingSound() const override { return inUse; }
  bool IsRecentBundleItem(std::int64_t) const override { return troubled; }
  bool IsStartupItemWhileBooting() const override { return troubled; }
  std::optional<DWORD> SlowResponseTime() const override {
    return troubled ? std::optional<DWORD>{900} : std::nullopt;
  }

  bool visible = false;
  bool inUse = false;
  bool troubled = true;
  std::optional<std::uint64_t> rate = 99;
};

struct Step {
  RuleLevelBlock& block;
  Reason reason;
};

// Every condition block is on, and has four levels that no other has.
struct FullRule : RuleRecord {
  FullRule() {
    int level = 10;
    for (RuleLevelBlock* block : std::vector<RuleLevelBlock*>{&btsp, &nonwifi, &net2, &vox, &bind,
                                                              &run, &dead, &resp, &pop}) {
      *block = {true, level, level + 1, true, level + 2, level + 3, L"label"};
      level += 10;
    }
    net2.threshold = 100;
    adv = 2;
    gameadv = 1;
  }

  void SwitchOff(RuleLevelBlock& block) {
    block.enabled = false;
    if (&block == &net2) net2.threshold = 0;
  }
};

TEST_CASE_FIXTURE(FullRule, "A program's first block that applies decides, by its given level") {
  const Step order[] = {{btsp, kCondition}, {nonwifi, kCondition}, {net2, kCondition},
                        {vox, kCondition},  {bind, kBundled},      {run, kStartup},
                        {dead, kHung},      {resp, kSlowResponse}, {pop, kPopups}};
  for (const Step& step : order) {
    const KeepOrClose decision = EvaluateProcessRules(*this, Conditions{}, false);
    CHECK(decision.reason == step.reason);
    CHECK(decision.actionLevel == step.block.givenAdv);
    CHECK(decision.responseTime == (step.reason == kSlowResponse ? 900 : 0));
    CHECK(EvaluateProcessRules(*this, Conditions{}, true).actionLevel == step.block.givenGameadv);
    SwitchOff(step.block);
  }
  CHECK(EvaluateProcessRules(*this, Conditions{}, false).reason == kAdvised);
  CHECK(EvaluateProcessRules(*this, Conditions{}, false).actionLevel == kNoLevel);
  CHECK(EvaluateProcessRules(*this, Conditions{}, true).reason == kNone);
}

TEST_CASE_FIXTURE(FullRule, "A service has an order of its own, and goes by the block's level") {
  const Step order[] = {{vox, kCondition},
                        {nonwifi, kCondition},
                        {pop, kPopups},
                        {bind, kBundled},
                        {net2, kCondition}};
  for (const Step& step : order) {
    const KeepOrClose decision = EvaluateServiceRules(*this, Conditions{}, false);
    CHECK(decision.reason == step.reason);
    CHECK(decision.actionLevel == step.block.adv);
    CHECK(EvaluateServiceRules(*this, Conditions{}, true).actionLevel == step.block.gameadv);
    SwitchOff(step.block);
  }
  CHECK(EvaluateServiceRules(*this, Conditions{}, false).reason == kAdvised);
}

TEST_CASE_FIXTURE(FullRule,
                  "No block decides without its condition, nor a reason without a label") {
  Conditions subject;
  subject.visible = subject.inUse = true;
  pop.label.clear();

  SUBCASE("the conditions do not hold") { subject.troubled = false; }
  SUBCASE("the labels are empty") {
    for (RuleLevelBlock* block : {&bind, &run, &dead, &resp}) block->label.clear();
  }
  CHECK(EvaluateProcessRules(*this, subject, false).reason == kAdvised);

  subject.rate = net2.threshold;
  CHECK(EvaluateServiceRules(*this, subject, false).reason == kAdvised);
  subject.rate.reset();
  CHECK(EvaluateServiceRules(*this, subject, false).reason == kAdvised);
}

}  // namespace
}  // namespace kelozipto
