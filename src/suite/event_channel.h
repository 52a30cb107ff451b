// The suite's event channel with the plug-in that serves it, Trailmend.tpi. One thread at a time.
// It is closed and the plug-in unloaded when the last owner lets go, so a task that is still
// writing at the stop keeps both alive.
#pragma once

#include <memory>
#include <span>

#include "base/com.h"
#include "base/handle.h"
#include "suite/event_channel_contract.h"

namespace kelozipto {

class EventChannel {
 public:
  // Null when the plug-in is missing or gives no channel.
  static std::shared_ptr<EventChannel> Load();

  EventChannel(UniqueModule plugin, ComPtr<IEvtPubChannel> channel);
  ~EventChannel();

  // Must succeed before anything is written.
  bool Init();

  // Writes one event.
  void Write(std::span<const EvtPubPair> pairs);

 private:
  UniqueModule plugin_;  // Holds the channel's code, so it goes last.
  ComPtr<IEvtPubChannel> channel_;
};

}  // namespace kelozipto
