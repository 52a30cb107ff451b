// Whether a program plays sound that the user can hear, as of the last refresh. Any thread; the
// devices are read outside the lock, so a question asked meanwhile gets the previous answer.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "base/lock.h"
#include "monitor/audio_state.h"

namespace kelozipto {

class CWindowsVolume {
 public:
  using Reader = std::function<std::optional<AudioState>(AudioApi)>;

  explicit CWindowsVolume(AudioApi api = SystemAudioApi(), Reader read = ReadAudioState);

  // False when nothing could be read.
  bool Refresh();

  // The mixer knows no programs, so there every one is audible unless the speakers are silent.
  // Where no interface is read, every one is.
  bool IsProcessPlayingSound(std::wstring_view imageName) const;

 private:
  const AudioApi api_;
  const Reader read_;
  Guarded<std::optional<AudioState>> state_;
};

// The process-wide probe, which every process list refreshes.
CWindowsVolume& GetWindowsVolume();

}  // namespace kelozipto
