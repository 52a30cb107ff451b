#include "monitor/transfer_meter.h"

#include <cstdint>
#include <utility>

#include "base/numbers.h"
#include "base/system_processes.h"

namespace kelozipto {
namespace {

constexpr std::uint64_t kMillisecondsPerSecond = 1000;

constexpr std::uint64_t Rate(std::uint64_t before, std::uint64_t after, Milliseconds elapsed) {
  if (after < before || elapsed <= 0ms) return 0;
  return (after - before) * kMillisecondsPerSecond / static_cast<std::uint64_t>(elapsed.count());
}

}  // namespace

void TransferMeter::Add(Counters counters, Tick now) {
  IoCounts perSecond;
  for (const auto& [process, after] : counters) {
    const auto before = previous_.find(process);
    if (before == previous_.end()) continue;
    perSecond.read += Rate(before->second.read, after.read, now - previousAt_);
    perSecond.written += Rate(before->second.written, after.written, now - previousAt_);
  }

  rates_ = {.read = SaturateToDword(perSecond.read),
            .write = SaturateToDword(perSecond.written),
            .total = SaturateToDword(perSecond.Total())};
  previous_ = std::move(counters);
  previousAt_ = now;
}

void TransferMeter::Refresh() {
  const Tick now = Tick::Now();
  const auto processes = SystemProcessList::Take();
  if (!processes) {
    previous_.clear();
    return;
  }

  Counters counters;
  for (const SystemProcess& process : *processes) {
    counters[{process.pid, process.creationTime}] = {.written = process.writeTransferCount,
                                                     .read = process.readTransferCount};
  }
  Add(std::move(counters), now);
}

}  // namespace kelozipto
