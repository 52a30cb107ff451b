// The programs and services that have been reported, so that each is reported once for each kind
// of load. Any thread.
#pragma once

#include <set>
#include <string>
#include <utility>

#include "base/lock.h"

namespace kelozipto {

enum class LoadKind { kCpu, kIo, kMemory };

class ReportedNames {
 public:
  // False when the name is empty or was there already.
  bool Add(LoadKind kind, const std::wstring& name);
  bool Contains(LoadKind kind, const std::wstring& name) const;

 private:
  Guarded<std::set<std::pair<LoadKind, std::wstring>>> names_;
};

// The one that the whole process shares.
ReportedNames& GetReportedNames();

}  // namespace kelozipto
