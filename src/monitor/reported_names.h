// The programs and services that have been reported, so that each is reported once for each kind
// of load. Any thread. Only the latest few thousand are kept: a name forgotten after so long may be
// reported once more.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "base/bounded_map.h"
#include "base/lock.h"

namespace kelozipto {

enum class LoadKind { kCpu, kIo, kMemory };

class ReportedNames {
 public:
  // False when the name is empty or was there already.
  bool Add(LoadKind kind, const std::wstring& name);
  bool Contains(LoadKind kind, const std::wstring& name) const;

  // Far more than the programs and services that a machine runs at once.
  static constexpr std::size_t kMaxNames = 3000;

 private:
  Guarded<BoundedSet<std::pair<LoadKind, std::wstring>>> names_{
      BoundedSet<std::pair<LoadKind, std::wstring>>{kMaxNames}};
};

// The one that the whole process shares.
ReportedNames& GetReportedNames();

}  // namespace kelozipto
