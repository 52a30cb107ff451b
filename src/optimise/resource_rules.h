// The resource blocks of a rule: its limits on CPU, memory, traffic, disk I/O, GDI objects and the
// number of instances. Programs and services are held against them in the same way. Any thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "optimise/group_record.h"
#include "optimise/optm_item.h"

namespace kelozipto {

struct TrafficRates {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};

// What one process uses. Each figure is asked for only when the item shows it or a limit needs it.
class IResourceUse {
 public:
  virtual std::optional<DWORD> CpuPercent() const = 0;
  virtual DWORD Memory() const = 0;                         // Bytes.
  virtual std::uint64_t PhysicalMemory() const = 0;         // Bytes, of the machine.
  virtual std::optional<TrafficRates> Traffic() const = 0;  // Bytes a second.
  virtual DWORD DiskIoRate() const = 0;                     // Bytes a second.
  virtual DWORD GdiObjectCount() const = 0;
  virtual DWORD InstanceCount() const = 0;

 protected:
  ~IResourceUse() = default;
};

struct ResourceTest {
  const GroupRecord& record;  // A state that has fired there counts as a hit, without measuring.
  std::wstring owner;  // Whose memory, traffic and disk states count; the rest are the process's.
  bool gameMode = false;
  bool limitsTraffic = true;
};

// Fills in the item's figures by its rule. Each block that hits offers the item its reason and sets
// its levels, so the most important hit gives the reason and the last one the levels.
void ApplyResourceBlocks(OptmItemData& item, const IResourceUse& use, const ResourceTest& test);

}  // namespace kelozipto
