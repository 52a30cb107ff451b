// Holds the host's tray plug-in, which calls back for every process that starts or ends. Any
// thread. Attaches are serialised by a lock that the callback's questions never need.
#pragma once

#include <windows.h>

#include <atomic>

#include "base/com.h"
#include "base/lock.h"
#include "suite/host_contract.h"

namespace kelozipto {

class TrayPlugin {
 public:
  // Releases the previous plug-in and registers the callback with a new one. True when that one
  // accepted it. `context` must outlive the plug-in.
  bool Attach(IHostObject& host, TrayProcessCallback* callback, void* context);

  // The answer word with which this version of the plug-in is told of a flagged start.
  DWORD FlaggedAnswer() const;

 private:
  Guarded<ComPtr<ITrayPlugin>> plugin_;
  std::atomic<DWORD> version_ = 0;
};

}  // namespace kelozipto
