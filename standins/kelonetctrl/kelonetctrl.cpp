// Stands in for the traffic driver's library. Every call reads Kelonetctrl.ini beside it; without
// that file the driver runs and there is no traffic.
//
//   [driver]
//   running=1
//   [total]          the machine; a section named by a process id gives that process's figures
//   firstTotal=0
//   secondTotal=0
//   firstRate=0
//   secondRate=0

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/ini_file.h"
#include "base/no_throw.h"
#include "base/paths.h"
#include "base/text.h"
#include "common/settings_file.h"
#include "suite/net_flux_contract.h"

namespace kelozipto {
namespace {

IniFile Figures() { return StandInSettings(L"Kelonetctrl.ini"); }

bool IsRunning() { return Figures().ReadInt(L"driver", L"running", 1) != 0; }

TotalFlowRecord ReadFlow(const std::wstring& section) {
  const auto read = [&section, figures = Figures()](const wchar_t* key) {
    return static_cast<std::uint64_t>(figures.ReadInt64(section, key));
  };
  return {read(L"firstTotal"), read(L"secondTotal"), read(L"firstRate"), read(L"secondRate")};
}

std::vector<ProcessFluxEntry> ReadProcesses() {
  std::vector<ProcessFluxEntry> entries;
  for (const std::wstring& section : Figures().SectionNames()) {
    const auto pid = static_cast<DWORD>(ParseInt64(section));
    if (pid != 0) entries.push_back({.pid = pid, .flow = ReadFlow(section)});
  }
  return entries;
}

}  // namespace

extern "C" {

__declspec(dllexport) DrvIsRuningFunction DrvIsRuning;
__declspec(dllexport) GetProcessFluxFunction GetProcessFlux;
__declspec(dllexport) FreeProcFluxFunction FreeProcFlux;
__declspec(dllexport) GetTotalFlowExFunction GetTotalFlowEx;

BOOL __stdcall DrvIsRuning() { return NoThrow(false, IsRunning); }

BOOL __stdcall GetProcessFlux(ProcessFluxEntry** entries, DWORD* count) {
  return NoThrow(false, [&] {
    if (!IsRunning()) return false;
    const auto processes = ReadProcesses();
    auto array = std::make_unique<ProcessFluxEntry[]>(processes.size());
    std::ranges::copy(processes, array.get());
    *entries = array.release();
    *count = processes.size();
    return true;
  });
}

void __stdcall FreeProcFlux(ProcessFluxEntry* entries) {
  const std::unique_ptr<ProcessFluxEntry[]> owner{entries};
}

BOOL __stdcall GetTotalFlowEx(TotalFlowRecord* flow) {
  return NoThrow(false, [&] {
    if (!IsRunning()) return false;
    *flow = ReadFlow(L"total");
    return true;
  });
}

}  // extern "C"

}  // namespace kelozipto
