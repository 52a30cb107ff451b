#include "monitor/audio_probe.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace kelozipto {
namespace {

constexpr float kLowestAudiblePeak = 0.01f;

// A volume that rounds to 0 per cent is silence.
bool IsAudibleVolume(float volume) { return volume * 100 + 0.5f >= 1; }

// The program's first session gives the volume, the loudest of that process's sessions the peak.
bool IsProgramAudible(const AudioState& state, std::wstring_view imageName) {
  const auto first = std::ranges::find_if(state.sessions, [&](const AudioSession& session) {
    return EqualsNoCase(session.imageName, imageName);
  });
  if (first == state.sessions.end()) return false;
  if (first->muted || !IsAudibleVolume(first->volume * state.masterVolume)) return false;
  return std::ranges::any_of(state.sessions, [&](const AudioSession& session) {
    return session.pid == first->pid && session.peak >= kLowestAudiblePeak;
  });
}

}  // namespace

CWindowsVolume::CWindowsVolume(AudioApi api, Reader read) : api_(api), read_(std::move(read)) {}

bool CWindowsVolume::Refresh() {
  auto fresh = read_(api_);
  const bool valid = fresh.has_value();
  *state_.Lock() = std::move(fresh);
  return valid;
}

bool CWindowsVolume::IsProcessPlayingSound(std::wstring_view imageName) const {
  if (api_ == AudioApi::kNone) return true;
  const auto locked = state_.Lock();
  const std::optional<AudioState>& state = *locked;
  if (!state || state->muted || !IsAudibleVolume(state->masterVolume)) return false;
  return api_ == AudioApi::kMixer || IsProgramAudible(*state, imageName);
}

CWindowsVolume& GetWindowsVolume() {
  static CWindowsVolume& instance = *new CWindowsVolume;
  return instance;
}

}  // namespace kelozipto
