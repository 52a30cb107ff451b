#include "cloud/event_publisher.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "suite/event_channel.h"

namespace kelozipto {
namespace {

constexpr std::size_t kMaxWaitingEvents = 30;
constexpr auto kLeastTimeBetweenInits = 60s;
constexpr auto kRetryDelay = 10min;
constexpr int kMaxRetries = 3;
constexpr EvtPubPair kPublisherPair{L"guid", L"618FBC66-CE56-4adb-96DB-3E9D2665626E"};

void WriteEvent(EventChannel& channel, const SuiteEvent& event) {
  if (event.empty()) return;
  std::vector<EvtPubPair> pairs;
  for (const auto& [name, value] : event) pairs.push_back({name.c_str(), value.c_str()});
  pairs.push_back(kPublisherPair);
  channel.Write(pairs);
}

}  // namespace

class CEvtPubClient::CInitEvtTask final : public CTaskInfo {
 public:
  explicit CInitEvtTask(CEvtPubClient& client) : client_(client) {}

  void Run() override {
    if (!client_.InitChannel()) client_.RetryLater();
  }

 private:
  CEvtPubClient& client_;
};

class CEvtPubClient::CEvtWriteTask final : public CTaskInfo {
 public:
  explicit CEvtWriteTask(CEvtPubClient& client) : client_(client) {}

  void Run() override { client_.WriteEvents(); }

 private:
  CEvtPubClient& client_;
};

CEvtPubClient::CEvtPubClient(CTaskQueue& tasks, ArmRetryTimer armRetryTimer)
    : tasks_(tasks), armRetryTimer_(std::move(armRetryTimer)) {}

void CEvtPubClient::LoadChannel() {
  std::shared_ptr<EventChannel> channel = EventChannel::Load();
  state_.Lock()->channel.swap(channel);
}

void CEvtPubClient::Publish(SuiteEvent event) {
  const auto state = state_.Lock();
  if (state->events.size() < kMaxWaitingEvents) state->events.push_back(std::move(event));
  if (state->ready) {
    QueueWriteIfWaiting();
  } else if (!state->lastInit || state->lastInit->Elapsed() > kLeastTimeBetweenInits) {
    state->lastInit = Tick::Now();
    QueueInit();
  }
}

void CEvtPubClient::QueueInit() { tasks_.PostTask(std::make_unique<CInitEvtTask>(*this)); }

void CEvtPubClient::Stop() {
  // Declared first, so that the plug-in is called after the lock has been given back.
  std::shared_ptr<EventChannel> channel;
  const auto state = state_.Lock();
  state->channel.swap(channel);
  state->ready = false;
}

bool CEvtPubClient::InitChannel() {
  // The retry timer may fire after a later event has opened the channel.
  if (state_.Lock()->ready) return true;
  const std::shared_ptr<EventChannel> channel = state_.Lock()->channel;
  if (!channel || !channel->Init()) return false;
  state_.Lock()->ready = true;
  QueueWriteIfWaiting();
  return true;
}

void CEvtPubClient::RetryLater() {
  if (retries_ == kMaxRetries) return;
  ++retries_;
  armRetryTimer_(kRetryDelay);
}

// One event a task, so that other tasks get their turn.
void CEvtPubClient::WriteEvents() {
  SuiteEvent event;
  std::shared_ptr<EventChannel> channel;
  {
    const auto state = state_.Lock();
    if (state->events.empty()) return;
    event = std::move(state->events.front());
    state->events.pop_front();
    channel = state->channel;
  }
  if (channel) WriteEvent(*channel, event);
  QueueWriteIfWaiting();
}

void CEvtPubClient::QueueWriteIfWaiting() {
  if (state_.Lock()->events.empty()) return;
  tasks_.PostTask(std::make_unique<CEvtWriteTask>(*this));
}

}  // namespace kelozipto
