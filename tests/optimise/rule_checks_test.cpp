#include "optimise/rule_checks.h"

#include <memory>
#include <utility>

#include <doctest/doctest.h>

#include "base/numbers.h"
#include "base/paths.h"
#include "optimise/anomaly_rules.h"

namespace kelozipto {
namespace {

constexpr DWORD kAllKinds = 63;

GroupRecord RecordWith(RuleRecord rule, std::wstring path = L"C:\\Apps\\tool.exe") {
  GroupRecord record;
  record.pid = record.process.pid = 100;
  record.imagePath = std::move(path);
  record.process.rule = std::make_shared<RuleRecord>(std::move(rule));
  return record;
}

void Host(GroupRecord& record, const std::wstring& name, RuleRecord rule) {
  record.services[name].rule = std::make_shared<RuleRecord>(std::move(rule));
}

RuleRecord CpuRule(int threshold, int duration, std::wstring des = L"busy") {
  RuleRecord rule;
  rule.cpu.threshold = threshold;
  rule.cpu.duration = duration;
  rule.cpu.des = std::move(des);
  return rule;
}

AnomalyFindings Feed(GroupRecord& record, std::int64_t value, DWORD mask = kAllKinds) {
  return CheckProcessAnomalies(record, mask, false, [=](Anomaly) { return AnomalySample{value}; });
}

TEST_CASE("The checks give each owner a state and note the lowest thresholds") {
  RuleRecord own = CpuRule(40, 8);
  own.io.duration = 4;
  RuleRecord silent = CpuRule(15, 8, L"");
  silent.io.threshold = 1000;
  silent.io.duration = 4;
  GroupRecord record = RecordWith(own);
  Host(record, L"Updater", silent);
  record.services[L"Unrated"];

  const RuleCheckResult result = RunRuleChecks(record);
  CHECK(result.active);
  CHECK(result.thresholds.minCpu == 15);
  CHECK(result.thresholds.minIo == 1000);
  CHECK(result.thresholds.minNet == 0);
  CHECK(record.rules.size() == 2);
  CHECK(record.deadStates.size() == 2);
  CHECK(record.ioStates.size() == 2);
  REQUIRE(record.cpuStates.size() == 1);
  CHECK(record.cpuStates.at(kOwnRule).threshold == 40);

  record.process.rule = nullptr;
  record.services.clear();
  CHECK_FALSE(RunRuleChecks(record).active);
  CHECK(record.ioStates.empty());
  CHECK(record.deadStates.empty());
}

TEST_CASE("A defaulted CPU threshold spares services and the system's programs") {
  RuleRecord rule = CpuRule(20, 6);
  rule.cpu.thresholdDefaulted = true;
  GroupRecord program = RecordWith(rule);
  Host(program, L"Updater", rule);
  CHECK(RunRuleChecks(program).thresholds.minCpu == 20);
  CHECK_FALSE(program.cpuStates.contains(L"Updater"));

  GroupRecord system = RecordWith(rule, JoinPath(WindowsFolder(), L"tool.exe"));
  CHECK(RunRuleChecks(system).thresholds.minCpu == 0);
}

TEST_CASE("A memory threshold is the lower of its amount and its share") {
  const struct {
    std::int64_t bytes;
    int percent;
    std::uint64_t physicalMemory;
    std::int64_t threshold;  // 0 for no state.
  } cases[] = {{200, 0, 1000, 200},  {0, 30, 1000, 300}, {200, 30, 1000, 200},
               {500, 30, 1000, 300}, {500, 30, 0, 500},  {0, 50, 16 * kGiB, 8 * kGiB},
               {0, 0, 1000, 0},      {0, 30, 0, 0}};
  for (const auto& row : cases) {
    CAPTURE(&row - cases);
    RuleRecord rule;
    rule.mem.highBytes = row.bytes;
    rule.mem.highPercent = row.percent;
    rule.mem.highDuration = 4;
    GroupRecord record = RecordWith(rule);
    CHECK(RunRuleChecks(record, row.physicalMemory).active == (row.threshold != 0));
    CHECK(record.memHighStates[kOwnRule].threshold == row.threshold);
    CHECK(record.memLowStates.empty());
  }
}

TEST_CASE("A state fires after its duration, stays fired, and clears at one sample below") {
  GroupRecord record = RecordWith(CpuRule(30, 12));
  RunRuleChecks(record);
  for (int round = 0; round < 2; ++round) {
    CHECK(Feed(record, 30).reachedMask == BitOf(Anomaly::kCpu));
    CHECK(Feed(record, 30).fired.empty());
    CHECK(FindFiredState(record.cpuStates, kOwnRule) == nullptr);
    CHECK(Feed(record, 30).fired.size() == 1);
    CHECK(Feed(record, 55).fired.size() == 1);
    CHECK(Feed(record, 0, BitOf(Anomaly::kIo)).reachedMask == 0);
    CHECK(record.alertBits == BitOf(Anomaly::kCpu));
    CHECK(FindFiredState(record.cpuStates, kOwnRule)->lastValue == 55);
    CHECK(Feed(record, 29).reachedMask == 0);
    CHECK(record.alertBits == 0);
  }
}

TEST_CASE("Each kind fires its own block, and is measured once") {
  RuleRecord rule = CpuRule(30, 4);
  rule.mulproc.enabled = true;
  rule.mulproc.count = 3;
  rule.io.duration = rule.net.duration = rule.gdi.duration = rule.mulproc.duration = 4;
  rule.mem.lowDuration = rule.mem.highDuration = 4;
  rule.cpu.gameadv = 3;
  GroupRecord record = RecordWith(rule);
  RunRuleChecks(record);

  int measurements = 0;
  const auto findings = CheckProcessAnomalies(record, kAllKinds, true, [&](Anomaly) {
    ++measurements;
    return AnomalySample{kGiB};
  });
  CHECK(measurements == 6);
  CHECK(record.alertBits == kAllKinds);
  const RuleRecord& held = *record.process.rule;
  const std::vector<const RuleLevelBlock*> expected{&held.mem, &held.mem, &held.net,    &held.cpu,
                                                    &held.io,  &held.gdi, &held.mulproc};
  REQUIRE(findings.fired.size() == expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) CHECK(findings.fired[i].block == expected[i]);
  CHECK(findings.fired[3].level == 3);

  // Under the high memory threshold, and still over the low one.
  Feed(record, 300 * kMiB, BitOf(Anomaly::kMemory));
  CHECK(record.alertBits == kAllKinds);
}

}  // namespace
}  // namespace kelozipto
