// Stands in for the residual-notice library: appends each state to lanplay.log beside it.

#include <windows.h>

#include <string>

#include "base/no_throw.h"
#include "common/log_file.h"
#include "suite/residual_switch.h"

// Outside the namespace, where the caller's side has the same name.
extern "C" __declspec(dllexport) kelozipto::SetGroupResidualNotifySwitchFunction
    SetGroupResidualNotifySwitch;

void __stdcall SetGroupResidualNotifySwitch(DWORD state) {
  kelozipto::NoThrow([state] { kelozipto::AppendLogLine(L"lanplay.log", std::to_wstring(state)); });
}
