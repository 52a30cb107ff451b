/*
 * Checks when a program counts as audible, mostly on made-up readings. `CWindowsVolume` gets its
 * state from a function passed to it, so a test decides what each `Refresh` finds, and
 * `IsProcessPlayingSound` then answers from that. The last case alone asks the machine's real
 * devices.
 */
#include "monitor/audio_probe.h"

#include <string>
#include <utility>

#include <doctest/doctest.h>

#include "base/system_facts.h"

namespace kelozipto::test {
namespace {

AudioSession Player(float volume, float peak, bool muted = false) {
  return {10, L"Player.exe", volume, peak, muted};
}

TEST_CASE("a program is audible when its sound gets through every volume on the way") {
  using enum AudioApi;
  const AudioSession other{20, L"other.exe", 1, 1};
  // A volume or peak of 0.01 is enough and 0.009 is not. Volumes multiply: speakers and session at
  // 0.06 give 0.0036, too quiet together though either would do alone. In "a second session" one
  // has the volume and the other the peak, which is enough. The mixer knows no sessions, so its
  // own volume decides, and with `kNone` every program passes for audible.
  const struct {
    std::string name;
    AudioApi api;
    std::optional<AudioState> state;
    bool audible;
  } cases[] = {
      {"just audible", kCoreAudio, AudioState{1, false, {other, Player(0.01f, 0.01f)}}, true},
      {"too quiet", kCoreAudio, AudioState{1, false, {Player(0.004f, 1)}}, false},
      {"too quiet together", kCoreAudio, AudioState{0.06f, false, {Player(0.06f, 1)}}, false},
      {"no peak", kCoreAudio, AudioState{1, false, {Player(1, 0.009f), other}}, false},
      {"a second session", kCoreAudio, AudioState{1, false, {Player(1, 0), Player(0, 1)}}, true},
      {"session muted", kCoreAudio, AudioState{1, false, {Player(1, 1, true)}}, false},
      {"speakers muted", kCoreAudio, AudioState{1, true, {Player(1, 1)}}, false},
      {"no session", kCoreAudio, AudioState{1, false, {other}}, false},
      {"unreadable", kCoreAudio, std::nullopt, false},
      {"mixer on", kMixer, AudioState{0.5f}, true},
      {"mixer down", kMixer, AudioState{0.004f}, false},
      {"mixer muted", kMixer, AudioState{1, true}, false},
      {"never read", kNone, std::nullopt, true}};
  for (const auto& test : cases) {
    INFO(test.name);
    CWindowsVolume volume{test.api, [&](AudioApi) { return test.state; }};
    CHECK(volume.Refresh() == test.state.has_value());
    // The session is called "Player.exe", so this also shows that case doesn't matter.
    CHECK(volume.IsProcessPlayingSound(L"PLAYER.EXE") == test.audible);
  }
}

TEST_CASE("a refresh that fails forgets the sound of the one before") {
  std::optional<AudioState> state = AudioState{1};
  // The exchange hands out the state once and leaves nothing, so the second refresh fails. Were
  // the first reading kept, its full volume would still make the program audible.
  CWindowsVolume volume{AudioApi::kMixer, [&](AudioApi) { return std::exchange(state, {}); }};
  volume.Refresh();
  volume.Refresh();
  CHECK_FALSE(volume.IsProcessPlayingSound(L"player.exe"));
}

TEST_CASE("on the real devices a silent program counts as audible only on 64-bit Windows") {
  GetWindowsVolume().Refresh();
  if (!IsVistaOrLater()) return;
  CHECK(GetWindowsVolume().IsProcessPlayingSound(L"silent.exe") == Is64BitOs());
}

}  // namespace
}  // namespace kelozipto::test
