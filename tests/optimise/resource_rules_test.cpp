#include "optimise/resource_rules.h"

#include <memory>
#include <vector>

#include <doctest/doctest.h>

#include "base/numbers.h"

namespace kelozipto {
namespace {

using enum Reason;

struct Figures {
  std::optional<DWORD> cpu;
  DWORD memory = 0;
  std::optional<TrafficRates> traffic;
  DWORD diskIo = 0;
  DWORD gdi = 0;
  DWORD instances = 0;
};

// The default limits, and one of three instances.
struct Resources : IResourceUse {
  Resources() { rule.mulproc = {{.enabled = true, .label = L"many"}, false, 3}; }

  std::optional<DWORD> CpuPercent() const override { return figures.cpu; }
  DWORD Memory() const override { return figures.memory; }
  std::uint64_t PhysicalMemory() const override { return 10'000 * kMiB; }
  std::optional<TrafficRates> Traffic() const override { return figures.traffic; }
  DWORD DiskIoRate() const override { return figures.diskIo; }
  DWORD GdiObjectCount() const override { return figures.gdi; }
  DWORD InstanceCount() const override { return figures.instances; }

  OptmItemData Rate(const Figures& measured, bool gameMode = false) {
    figures = measured;
    OptmItemData item{.level = 1, .rule = std::make_shared<RuleRecord>(rule)};
    ApplyResourceBlocks(item, *this, {record, owner, gameMode});
    return item;
  }

  RuleRecord rule;
  GroupRecord record;
  std::wstring owner = kOwnRule;
  Figures figures;
};

TEST_CASE_FIXTURE(Resources, "CPU hits at its limit and every other figure above it") {
  const struct {
    Figures within, over;
    Reason reason, inGame;
  } cases[] = {
      {{.cpu = 19}, {.cpu = 20}, kHighCpu, kHighCpu},
      {{.memory = 200 * kMiB}, {.memory = 200 * kMiB + 1}, kMemory, kMemoryInGame},
      {{}, {.memory = 500 * kMiB + 1}, kHighUsage, kHighUsageInGame},
      {{.traffic = {{200 * kMiB, 0}}}, {.traffic = {{200 * kMiB, 1}}}, kHighTraffic, kHighTraffic},
      {{.diskIo = 50 * kMiB}, {.diskIo = 50 * kMiB + 1}, kHighDiskIo, kHighDiskIo},
      {{.gdi = 9000}, {.gdi = 9001}, kHighUsage, kHighUsageInGame},
      {{.instances = 3}, {.instances = 4}, kManyProcesses, kManyProcesses},
  };
  for (const auto& limit : cases) {
    CAPTURE(&limit - cases);
    CHECK(Rate(limit.within).reason == kNone);
    CHECK(Rate(limit.over).reason == limit.reason);
    CHECK(Rate(limit.over, true).reason == limit.inGame);
  }
}

TEST_CASE_FIXTURE(Resources, "A limit may be a share of the machine, absent, or beyond 32 bits") {
  rule.mem.lowBytes = rule.mem.highBytes = 0;
  rule.mem.lowPercent = 10;
  rule.mem.highPercent = 30;
  CHECK(Rate({.memory = 1000 * kMiB}).reason == kNone);
  CHECK(Rate({.memory = 3000 * kMiB}).reason == kMemory);
  CHECK(Rate({.memory = 3000 * kMiB + 1}).reason == kHighUsage);

  rule.io.threshold = rule.gdi.threshold = 0;
  rule.net.threshold = 4 * kMiB + 1;
  CHECK(Rate({.traffic = {{kGiB, kGiB}}, .diskIo = 1, .gdi = 1}).reason == kNone);
}

TEST_CASE_FIXTURE(Resources, "The most important hit gives the reason, and the last the levels") {
  rule.cpu.adv = rule.cpu.givenAdv = 3;
  rule.gdi.gameadv = rule.gdi.givenGameadv = 2;
  const Figures both{.cpu = 90, .gdi = 9999};
  const OptmItemData item = Rate(both);
  CHECK(item.reason == kHighCpu);
  CHECK(std::vector{item.level, item.givenLevel} == std::vector{0, kNoLevel});
  CHECK(std::vector{Rate(both, true).level, Rate(both, true).givenLevel} == std::vector{2, 2});
}

TEST_CASE_FIXTURE(Resources, "A block without a label only fills in its figure") {
  CHECK(Rate({.cpu = 19}).cpu == 0);

  rule.cpu.label = rule.mem.label = rule.net.label = rule.io.label = rule.gdi.label = L"";
  record.ioStates[kOwnRule] = record.netStates[kOwnRule] = {.fired = true};
  const OptmItemData item = Rate({99, kGiB, {{kGiB, 5}}, kGiB, 9999});
  CHECK(item.reason == kNone);
  CHECK(std::vector{item.cpu, item.firstRate, item.secondRate, item.diskIo} ==
        std::vector<DWORD>{99, kGiB, 5, kGiB});
}

TEST_CASE_FIXTURE(Resources,
                  "A fired state hits with its last sample, for the owner whom it binds") {
  owner = L"Service";
  const struct {
    RuleStates& states;
    bool perService;
    DWORD OptmItemData::*figure;
    Reason reason;
  } cases[] = {
      {record.cpuStates, false, &OptmItemData::cpu, kHighCpu},
      {record.memHighStates, true, &OptmItemData::memory, kHighUsage},
      {record.memLowStates, true, &OptmItemData::memory, kMemory},
      {record.netStates, true, &OptmItemData::secondRate, kHighTraffic},
      {record.ioStates, true, &OptmItemData::diskIo, kHighDiskIo},
      {record.gdiStates, false, &OptmItemData::gdiCount, kHighUsage},
      {record.mulprocStates, false, &OptmItemData::processCount, kManyProcesses},
  };
  const RuleState fired{.fired = true, .lastValue = 2, .lastDown = 2};
  for (const auto& kind : cases) {
    CAPTURE(&kind - cases);
    kind.states = {{kind.perService ? kOwnRule : owner, fired}};
    CHECK(Rate({}).reason == kNone);

    kind.states = {{kind.perService ? owner : kOwnRule, fired}};
    CHECK(Rate({}).reason == kind.reason);
    CHECK(Rate({}).*kind.figure == 2);
    kind.states.clear();
  }
}

}  // namespace
}  // namespace kelozipto
