// Stands in for the event channel's plug-in. Each event becomes a line of Trailmend.log beside it:
// its names and values in turn, each followed by a tab. "%", tab and line feed in a text are
// written "%25", "%09" and "%0A". The channel does not open while Trailmend.ini says:
//
//   [channel]
//   refuse=1

#include <windows.h>

#include <atomic>
#include <span>
#include <string>

#include "base/ini_file.h"
#include "base/no_throw.h"
#include "base/paths.h"
#include "base/text.h"
#include "common/log_file.h"
#include "common/ref_counted.h"
#include "common/settings_file.h"
#include "suite/event_channel_contract.h"

namespace kelozipto {
namespace {

std::wstring LogField(const wchar_t* text) {
  const std::wstring field = ReplaceAll(TextOrEmpty(text), L"%", L"%25");
  return ReplaceAll(ReplaceAll(field, L"\t", L"%09"), L"\n", L"%0A") + L'\t';
}

class Channel final : public RefCounted<IEvtPubChannel> {
 public:
  BOOL __stdcall Init() override {
    open_ = NoThrow(false, [] {
      return StandInSettings(L"Trailmend.ini").ReadInt(L"channel", L"refuse") == 0;
    });
    return open_;
  }

  void __stdcall Uninit() override { open_ = false; }

  void __stdcall Write(const EvtPubPair* pairs, DWORD count, DWORD, DWORD) override {
    if (!open_) return;
    NoThrow([&] {
      std::wstring line;
      for (const auto& [name, value] : std::span{pairs, count}) {
        line += LogField(name) + LogField(value);
      }
      AppendLogLine(L"Trailmend.log", line);
    });
  }

 private:
  std::atomic<bool> open_ = false;
};

}  // namespace

extern "C" __declspec(dllexport) CreateEvtPubChannelFunction CreateEvtPubChannel;

IEvtPubChannel* __stdcall CreateEvtPubChannel() {
  IEvtPubChannel* channel = nullptr;
  HandOut<Channel>(&channel);
  return channel;
}

}  // namespace kelozipto
