#include "suite/event_channel.h"

#include <utility>

#include "base/library.h"
#include "base/paths.h"

namespace kelozipto {

std::shared_ptr<EventChannel> EventChannel::Load() {
  UniqueModule plugin = LoadLibraryByPath(MakeSuitePath(L"wardex\\Trailmend.tpi"));
  const auto create =
      FindFunction<CreateEvtPubChannelFunction>(plugin.Get(), "CreateEvtPubChannel");
  ComPtr<IEvtPubChannel> channel{create ? create() : nullptr};
  if (!channel) return nullptr;
  return std::make_shared<EventChannel>(std::move(plugin), std::move(channel));
}

EventChannel::EventChannel(UniqueModule plugin, ComPtr<IEvtPubChannel> channel)
    : plugin_(std::move(plugin)), channel_(std::move(channel)) {}

EventChannel::~EventChannel() { channel_->Uninit(); }

bool EventChannel::Init() { return channel_->Init() != FALSE; }

void EventChannel::Write(std::span<const EvtPubPair> pairs) {
  channel_->Write(pairs.data(), pairs.size(), 0, 0);
}

}  // namespace kelozipto
