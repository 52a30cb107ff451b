// Whether the user is playing and is not to be disturbed. Any thread. Asking the real-time
// protection takes up to 200 ms, so hold no lock.
#pragma once

#include <windows.h>

#include <atomic>

namespace kelozipto {

// The real-time protection's answer, at most 30 seconds old.
bool IsGameModeOnCached();

class GameMode {
 public:
  // The mode that the host last reported; until it has, the real-time protection's.
  bool IsOn() const { return reported_ ? mode_ != 0 : IsGameModeOnCached(); }

  // True when it differs from the mode reported before, which is 0 at first.
  bool Report(DWORD mode);

 private:
  std::atomic<DWORD> mode_ = 0;
  std::atomic<bool> reported_ = false;
};

}  // namespace kelozipto
