#include "optimise/resource_rules.h"

#include <algorithm>
#include <utility>

#include "base/numbers.h"

namespace kelozipto {
namespace {

// A limit of 0 is none.
bool Exceeds(std::uint64_t figure, std::int64_t limit) {
  return limit > 0 && std::cmp_greater(figure, limit);
}

class ResourceBlocks {
 public:
  ResourceBlocks(OptmItemData& item, const IResourceUse& use, const ResourceTest& test)
      : item_(item), rule_(item.GetRuleRecord()), use_(use), test_(test), record_(test.record) {}

  void Apply() {
    TestCpu();
    TestMemory();
    TestTraffic();
    TestDiskIo();
    TestCount(rule_.gdi, rule_.gdi.threshold, record_.gdiStates, &IResourceUse::GdiObjectCount,
              item_.gdiCount, HighUsage());
    TestCount(rule_.mulproc, rule_.mulproc.count, record_.mulprocStates,
              &IResourceUse::InstanceCount, item_.processCount, Reason::kManyProcesses);
  }

 private:
  using Counter = DWORD (IResourceUse::*)() const;

  Reason HighUsage() const {
    return test_.gameMode ? Reason::kHighUsageInGame : Reason::kHighUsage;
  }
  Reason MuchMemory() const { return test_.gameMode ? Reason::kMemoryInGame : Reason::kMemory; }

  void Hit(const RuleLevelBlock& block, Reason reason) {
    SetReason(item_, reason);
    item_.level = block.Level(test_.gameMode);
    item_.givenLevel = block.GivenLevel(test_.gameMode);
  }

  // Whether the owner's state has fired, in which case its last sample becomes the figure.
  static bool TakeFired(const RuleStates& states, const std::wstring& owner, DWORD& figure) {
    const RuleState* fired = FindFiredState(states, owner);
    if (fired) figure = SaturateToDword(fired->lastValue);
    return fired != nullptr;
  }

  void TestCpu() {
    const RuleCpuBlock& block = rule_.cpu;
    if (!block.IsLabelled()) {
      item_.cpu = use_.CpuPercent().value_or(0);
    } else if (TakeFired(record_.cpuStates, kOwnRule, item_.cpu)) {
      Hit(block, Reason::kHighCpu);
    } else if (const auto percent = use_.CpuPercent();
               percent && std::cmp_greater_equal(*percent, block.threshold)) {
      item_.cpu = *percent;
      Hit(block, Reason::kHighCpu);
    }
  }

  // Whether the memory is over either limit of the pair, in which case it becomes the figure.
  bool TakeMemoryOver(int percent, std::int64_t bytes) {
    const DWORD memory = use_.Memory();
    const std::int64_t share =
        percent > 0 ? std::min(percent, 100) * use_.PhysicalMemory() / 100 : 0;
    const bool isOver = Exceeds(memory, share) || Exceeds(memory, bytes);
    if (isOver) item_.memory = memory;
    return isOver;
  }

  void TestMemory() {
    const RuleMemBlock& block = rule_.mem;
    if (!block.IsLabelled()) return;
    if (TakeFired(record_.memHighStates, test_.owner, item_.memory)) return Hit(block, HighUsage());
    if (TakeFired(record_.memLowStates, test_.owner, item_.memory)) return Hit(block, MuchMemory());
    if (TakeMemoryOver(block.highPercent, block.highBytes)) return Hit(block, HighUsage());
    if (TakeMemoryOver(block.lowPercent, block.lowBytes)) return Hit(block, MuchMemory());
  }

  void TestTraffic() {
    const RuleThresholdBlock& block = rule_.net;
    const bool takesPart = test_.limitsTraffic && block.IsLabelled();
    if (const RuleState* fired = FindFiredState(record_.netStates, test_.owner);
        takesPart && fired) {
      item_.firstRate = fired->lastUp;
      item_.secondRate = fired->lastDown;
      return Hit(block, Reason::kHighTraffic);
    }
    const auto rates = use_.Traffic();
    if (!rates) return;
    item_.firstRate = SaturateToDword(rates->first);
    item_.secondRate = SaturateToDword(rates->second);
    // The threshold is in bytes already, but a single reading counts only at 1024 times as much.
    const std::int64_t limit = block.threshold * std::int64_t{kKiB};
    if (takesPart && Exceeds(rates->first + rates->second, limit)) Hit(block, Reason::kHighTraffic);
  }

  void TestDiskIo() {
    const RuleThresholdBlock& block = rule_.io;
    if (block.IsLabelled() && TakeFired(record_.ioStates, test_.owner, item_.diskIo)) {
      return Hit(block, Reason::kHighDiskIo);
    }
    item_.diskIo = use_.DiskIoRate();
    if (block.IsLabelled() && Exceeds(item_.diskIo, block.threshold)) {
      Hit(block, Reason::kHighDiskIo);
    }
  }

  // Nobody is shown the counts, so they are not measured without a limit to hold them against.
  void TestCount(const RuleLevelBlock& block, int limit, const RuleStates& states, Counter count,
                 DWORD& figure, Reason reason) {
    if (!block.IsLabelled()) return;
    if (TakeFired(states, kOwnRule, figure)) return Hit(block, reason);
    if (limit <= 0) return;
    figure = (use_.*count)();
    if (Exceeds(figure, limit)) Hit(block, reason);
  }

  OptmItemData& item_;
  const RuleRecord& rule_;
  const IResourceUse& use_;
  const ResourceTest& test_;
  const GroupRecord& record_;
};

}  // namespace

void ApplyResourceBlocks(OptmItemData& item, const IResourceUse& use, const ResourceTest& test) {
  ResourceBlocks{item, use, test}.Apply();
}

}  // namespace kelozipto
