// The state of the search for what a product leaves running when its window closes.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

namespace kelozipto {

// The block that DoOptmGroupResidual posts.
struct ResidualAnswer {
  bool close = false;
  std::wstring groupName;
  bool remember = false;
};

struct ResidualCheck {
  bool accepting = false;  // Requests are refused until the deferred start.
  std::atomic<DWORD> state = 0;
  std::atomic<bool> scansProcesses = true;
  std::atomic<bool> scansServices = false;
};

}  // namespace kelozipto
