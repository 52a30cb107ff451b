// A running program or service as the monitors see it at this moment: the measuring behind the
// condition blocks and the resource blocks of its rule. Lives for one rating, on one thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "model/process_info.h"
#include "optimise/keep_or_close.h"
#include "optimise/optimise.h"
#include "optimise/resource_rules.h"

namespace kelozipto {

class LiveSubject final : public IConditions, public IResourceUse {
 public:
  // A service goes by its own name and image, the id and memory of its host, and has no window.
  LiveSubject(const Engine& engine, const ProcessInfo& process)
      : engine_(engine), process_(process) {}
  LiveSubject(const Engine&, ProcessInfo&&) = delete;

  bool HasVisibleWindow() const override { return process_.hasVisibleWindow; }
  bool HasHungWindow() const override { return process_.hasHungWindow; }
  bool IsWireless() const override;
  std::optional<std::uint64_t> SecondRate() const override;
  bool IsPlayingSound() const override;
  bool IsRecentBundleItem(std::int64_t softId) const override;
  bool IsStartupItemWhileBooting() const override;
  std::optional<DWORD> SlowResponseTime() const override;

  std::optional<DWORD> CpuPercent() const override;
  DWORD Memory() const override { return process_.memory; }
  std::uint64_t PhysicalMemory() const override;
  std::optional<TrafficRates> Traffic() const override;
  DWORD DiskIoRate() const override;
  DWORD GdiObjectCount() const override;
  DWORD InstanceCount() const override;

 private:
  const Engine& engine_;
  const ProcessInfo& process_;
};

}  // namespace kelozipto
