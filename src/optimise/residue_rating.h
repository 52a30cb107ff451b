// How the uninstall scan gets from what it measured to what it reports. Pure functions.
#pragma once

#include <windows.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "optimise/item_records.h"

namespace kelozipto {

inline constexpr std::size_t kMaxResidueItems = 5;

// The figures from which one resource is rated 0, 1 and 2. A `min` of 0 leaves the resource out.
struct ResourceLevels {
  DWORD min = 0;
  DWORD med = 0;
  DWORD max = 0;
};

struct ResidueLevels {
  ResourceLevels cpu;     // Per cent.
  ResourceLevels diskIo;  // Bytes a second.
};

// Each service's part of its host's CPU percentage, in the order of `services`. `shares` holds what
// the threads of each were measured at, by lower-case name. What they leave unexplained is divided
// evenly, so that it is counted once however the services are grouped.
std::vector<DWORD> SpreadCpuShares(DWORD hostPercent, const std::vector<std::wstring>& services,
                                   const std::map<std::wstring, DWORD>& shares);

// From 0 to 2, or kNoLevel for a load that is not worth reporting.
int RateResidue(DWORD cpu, DWORD diskIo, const ResidueLevels& levels);

// One item for each piece of software, with the figures of all its programs and services together
// and its rating as the sort key. Only the heaviest few remain, heaviest first.
std::vector<AnyItem> GroupResults(std::vector<AnyItem> candidates, const ResidueLevels& levels);

}  // namespace kelozipto
