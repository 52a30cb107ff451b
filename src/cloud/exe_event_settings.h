// Tells the suite's message service when a listed program starts or ends, and when game mode ends.
// The software manager keeps the lists in the registry. Any thread; the lock guards the lists and
// is not held while a notice is sent.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/lock.h"
#include "model/process_event.h"

namespace kelozipto {

// File names.
struct ExeEventLists {
  std::vector<std::wstring> openNames;
  std::vector<std::wstring> closeNames;
};

// Nothing unless the value decrypts to JSON.
std::optional<ExeEventLists> ParseExeEventValue(ByteView value, std::string_view key,
                                                std::string_view iv);

class CExeEventSettings {
 public:
  static CExeEventSettings& Instance();

  // Lists that cannot be read leave the earlier ones in force.
  void Load();

  void NotifyPushTip(const ProcessEventRecord& event) const;
  void OnGameModeChanged(DWORD mode);

 private:
  bool IsListed(std::wstring_view fileName, bool started) const;

  Guarded<ExeEventLists> lists_;
  std::atomic<bool> enabled_ = false;  // For the game-mode notice only.
  std::atomic<DWORD> lastGameMode_ = 0;
};

}  // namespace kelozipto
