#include "monitor/audio_state.h"

#include <windows.h>

#include <audiopolicy.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <mmsystem.h>

#include <utility>

#include "base/com.h"
#include "base/system_facts.h"
#include "monitor/process_image.h"

namespace kelozipto {

// The first operation of IAudioMeterInformation, which the compiler's headers only name. The system
// implements it, so it must not be in the unnamed namespace: there the compiler would conclude that
// nothing does.
struct IPeakMeter : IUnknown {
  virtual HRESULT __stdcall GetPeakValue(float* peak) = 0;
};

namespace {

constexpr IID kPeakMeterId{
    0xC02216F6, 0x8C67, 0x4B5B, {0x9D, 0x00, 0xD0, 0x08, 0xE7, 0x3E, 0x00, 0x64}};

struct MixerControl {
  DWORD value = 0;
  DWORD maximum = 0;
};

std::optional<MixerControl> ReadMixerControl(HMIXEROBJ mixer, DWORD line, DWORD type) {
  MIXERCONTROLW control{};
  control.cbStruct = sizeof control;
  MIXERLINECONTROLSW search{};
  search.cbStruct = sizeof search;
  search.dwLineID = line;
  search.dwControlType = type;
  search.cControls = 1;
  search.cbmxctrl = sizeof control;
  search.pamxctrl = &control;
  if (mixerGetLineControlsW(mixer, &search, MIXER_GETLINECONTROLSF_ONEBYTYPE) != MMSYSERR_NOERROR) {
    return std::nullopt;
  }

  // A switch's details have the same size as a fader's.
  MIXERCONTROLDETAILS_UNSIGNED reading{};
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof details;
  details.dwControlID = control.dwControlID;
  details.cChannels = 1;
  details.cbDetails = sizeof reading;
  details.paDetails = &reading;
  if (mixerGetControlDetailsW(mixer, &details, MIXER_GETCONTROLDETAILSF_VALUE) !=
      MMSYSERR_NOERROR) {
    return std::nullopt;
  }
  return MixerControl{reading.dwValue, control.Bounds.dwMaximum};
}

std::optional<AudioState> ReadMixer() {
  Unique<HMIXER, mixerClose> owner;
  if (mixerOpen(owner.Put(), 0, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR) return std::nullopt;
  const auto mixer = reinterpret_cast<HMIXEROBJ>(owner.Get());
  MIXERLINEW speakers{};
  speakers.cbStruct = sizeof speakers;
  speakers.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  if (mixerGetLineInfoW(mixer, &speakers, MIXER_GETLINEINFOF_COMPONENTTYPE) != MMSYSERR_NOERROR) {
    return std::nullopt;
  }

  const auto volume = ReadMixerControl(mixer, speakers.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME);
  const auto mute = ReadMixerControl(mixer, speakers.dwLineID, MIXERCONTROL_CONTROLTYPE_MUTE);
  if (!volume || volume->maximum == 0 || !mute) return std::nullopt;
  return AudioState{static_cast<float>(volume->value) / static_cast<float>(volume->maximum),
                    mute->value != 0,
                    {}};
}

template <class Interface>
ComPtr<Interface> Query(IUnknown& object, const IID& id = __uuidof(Interface)) {
  ComPtr<Interface> result;
  object.QueryInterface(id, result.PutVoid());
  return result;
}

template <class Interface>
ComPtr<Interface> Activate(IMMDevice& device) {
  ComPtr<Interface> result;
  device.Activate(__uuidof(Interface), CLSCTX_ALL, nullptr, result.PutVoid());
  return result;
}

ComPtr<IMMDevice> OpenDefaultSpeakers() {
  ComPtr<IMMDeviceEnumerator> devices;
  ComPtr<IMMDevice> speakers;
  if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                 __uuidof(IMMDeviceEnumerator), devices.PutVoid()))) {
    devices->GetDefaultAudioEndpoint(eRender, eMultimedia, speakers.Put());
  }
  return speakers;
}

// Nothing for the system's sounds and for a session whose process is gone.
std::optional<AudioSession> ReadSession(IAudioSessionControl& control) {
  const auto owner = Query<IAudioSessionControl2>(control);
  const auto volume = Query<ISimpleAudioVolume>(control);
  const auto meter = Query<IPeakMeter>(control, kPeakMeterId);
  AudioSession session;
  BOOL muted = FALSE;
  if (!owner || !volume || !meter || FAILED(owner->GetProcessId(&session.pid)) ||
      session.pid == 0 || FAILED(volume->GetMasterVolume(&session.volume)) ||
      FAILED(volume->GetMute(&muted)) || FAILED(meter->GetPeakValue(&session.peak))) {
    return std::nullopt;
  }
  session.muted = muted != FALSE;
  session.imageName = GetProcessBaseName(session.pid);
  if (session.imageName.empty()) return std::nullopt;
  return session;
}

std::optional<std::vector<AudioSession>> ReadSessions(IMMDevice& speakers) {
  const auto manager = Activate<IAudioSessionManager2>(speakers);
  ComPtr<IAudioSessionEnumerator> list;
  int count = 0;
  if (!manager || FAILED(manager->GetSessionEnumerator(list.Put())) ||
      FAILED(list->GetCount(&count))) {
    return std::nullopt;
  }
  std::vector<AudioSession> sessions;
  for (int i = 0; i < count; ++i) {
    ComPtr<IAudioSessionControl> control;
    if (FAILED(list->GetSession(i, control.Put()))) continue;
    if (auto session = ReadSession(*control)) sessions.push_back(std::move(*session));
  }
  return sessions;
}

std::optional<AudioState> ReadCoreAudio() {
  const ComScope com{COINIT_MULTITHREADED};
  if (!com) return std::nullopt;
  const auto speakers = OpenDefaultSpeakers();
  if (!speakers) return std::nullopt;

  const auto endpoint = Activate<IAudioEndpointVolume>(*speakers);
  float volume = 0;
  BOOL muted = FALSE;
  if (!endpoint || FAILED(endpoint->GetMasterVolumeLevelScalar(&volume)) ||
      FAILED(endpoint->GetMute(&muted))) {
    return std::nullopt;
  }
  auto sessions = ReadSessions(*speakers);
  if (!sessions) return std::nullopt;
  return AudioState{volume, muted != FALSE, std::move(*sessions)};
}

}  // namespace

AudioApi SystemAudioApi() {
  if (!IsVistaOrLater()) return AudioApi::kMixer;
  return Is64BitOs() ? AudioApi::kNone : AudioApi::kCoreAudio;
}

std::optional<AudioState> ReadAudioState(AudioApi api) {
  switch (api) {
    case AudioApi::kMixer: return ReadMixer();
    case AudioApi::kCoreAudio: return ReadCoreAudio();
    case AudioApi::kNone: break;
  }
  return std::nullopt;
}

}  // namespace kelozipto
