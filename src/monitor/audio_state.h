// Reads the volume of the speakers and of each program that uses them. Any thread.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace kelozipto {

enum class AudioApi {
  kMixer,      // Before Windows Vista.
  kCoreAudio,  // From Vista on, 32-bit.
  kNone,       // From Vista on, 64-bit.
};

// Volumes and peaks run from 0 to 1.
struct AudioSession {
  DWORD pid = 0;
  std::wstring imageName;
  float volume = 0;
  float peak = 0;
  bool muted = false;
};

struct AudioState {
  float masterVolume = 0;
  bool muted = false;
  std::vector<AudioSession> sessions;  // A process may have several.
};

AudioApi SystemAudioApi();

// Nothing when there is no device or it cannot be read.
std::optional<AudioState> ReadAudioState(AudioApi api);

}  // namespace kelozipto
