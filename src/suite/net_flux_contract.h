// The exports of the traffic driver's library, Kelonetctrl.dll, and the records that they fill.
// Any thread may call them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace kelozipto {

// Totals are bytes, rates are bytes a second.
struct TotalFlowRecord {
  std::uint64_t firstTotal;
  std::uint64_t secondTotal;
  std::uint64_t firstRate;
  std::uint64_t secondRate;
};
static_assert(sizeof(TotalFlowRecord) == 32);

struct ProcessFluxEntry {
  DWORD pid;
  DWORD reserved;
  TotalFlowRecord flow;
  BYTE driverData[520];
};
static_assert(sizeof(ProcessFluxEntry) == 560);
static_assert(offsetof(ProcessFluxEntry, flow) == 8);
static_assert(offsetof(ProcessFluxEntry, driverData) == 40);

using DrvIsRuningFunction = BOOL __stdcall();
// The array stays the library's and goes back through FreeProcFlux.
using GetProcessFluxFunction = BOOL __stdcall(ProcessFluxEntry** entries, DWORD* count);
using FreeProcFluxFunction = void __stdcall(ProcessFluxEntry* entries);
using GetTotalFlowExFunction = BOOL __stdcall(TotalFlowRecord* flow);

}  // namespace kelozipto
