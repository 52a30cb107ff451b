#include "suite/residual_switch.h"

#include "base/handle.h"
#include "base/library.h"

namespace kelozipto {

void SetGroupResidualNotifySwitch(DWORD state) {
  // The reference keeps another thread from unloading the library in the middle of the call.
  UniqueModule module;
  GetModuleHandleExW(0, L"lanplay.dll", module.Put());
  const auto setSwitch = FindFunction<SetGroupResidualNotifySwitchFunction>(
      module.Get(), "SetGroupResidualNotifySwitch");
  if (setSwitch) setSwitch(state);
}

}  // namespace kelozipto
