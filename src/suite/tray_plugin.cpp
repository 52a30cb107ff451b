#include "suite/tray_plugin.h"

namespace kelozipto {

bool TrayPlugin::Attach(IHostObject& host, TrayProcessCallback* callback, void* context) {
  const auto locked = plugin_.Lock();
  ComPtr<ITrayPlugin>& plugin = *locked;
  host.CreateObject(kTrayPluginName, plugin.PutVoid());
  if (!plugin || !plugin->RegisterCallback(0, callback, context)) return false;
  version_ = plugin->GetVersion();
  return true;
}

DWORD TrayPlugin::FlaggedAnswer() const {
  return version_ < 3 ? kNoticeFlagged : kNoticeFlaggedSinceVersion3;
}

}  // namespace kelozipto
