#include "cloud/event_publisher.h"

#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "monitor/load_doubles.h"
#include "support/siblings.h"
#include "support/test_clock.h"

namespace kelozipto::test {
namespace {

struct PublisherFixture {
  PublisherFixture() {
    SetChannelRefusing(false);
    tasks.Start();
  }
  ~PublisherFixture() { tasks.Stop(); }

  void Publish(int number) { publisher.Publish({{L"n", std::to_wstring(number)}}); }

  // Each write queues the next, so one round of the queue may not see them all.
  std::vector<ChannelEvent> Written() {
    for (int round = 0; round < 40; ++round) AwaitQueuedTasks(tasks);
    const auto events = ReadChannelEvents();
    return {events.begin() + writtenBefore, events.end()};
  }

  std::vector<Milliseconds> Retries() {
    AwaitQueuedTasks(tasks);
    return retries;
  }

  TestClock clock;
  const std::size_t writtenBefore = ReadChannelEvents().size();
  std::vector<Milliseconds> retries;
  CTaskQueue tasks;
  CEvtPubClient publisher{tasks, [this](Milliseconds delay) { retries.push_back(delay); }};
};

ChannelEvent Numbered(int number) {
  return {{L"n", std::to_wstring(number)}, {L"guid", L"618FBC66-CE56-4adb-96DB-3E9D2665626E"}};
}

TEST_CASE_FIXTURE(PublisherFixture,
                  "Events are written in order until the stop unloads the plug-in") {
  publisher.LoadChannel();
  Publish(1);
  CHECK(Written() == std::vector<ChannelEvent>{Numbered(1)});
  Publish(2);
  publisher.Publish({});
  Publish(3);
  CHECK(Written() == std::vector{Numbered(1), Numbered(2), Numbered(3)});
  CHECK(Retries().empty());

  publisher.Stop();
  CHECK_FALSE(GetModuleHandleW(L"Trailmend.tpi"));
  Publish(4);
  CHECK(Written().size() == 3);
}

TEST_CASE_FIXTURE(PublisherFixture, "Thirty events wait for a channel that opens late") {
  SetChannelRefusing(true);
  publisher.LoadChannel();
  for (int number = 1; number <= 31; ++number) Publish(number);
  CHECK(Retries() == std::vector<Milliseconds>{10min});

  SetChannelRefusing(false);
  clock.Advance(60s);
  Publish(32);
  CHECK(Written().empty());
  clock.Advance(1ms);
  Publish(33);
  const auto written = Written();
  REQUIRE(written.size() == 30);
  CHECK(written.front() == Numbered(1));
  CHECK(written.back() == Numbered(30));
}

TEST_CASE_FIXTURE(PublisherFixture, "Without the plug-in the timer is armed three times") {
  const MissingSibling plugin{L"wardex\\Trailmend.tpi"};
  publisher.LoadChannel();
  Publish(1);
  for (int retry = 0; retry < 5; ++retry) publisher.QueueInit();
  CHECK(Retries().size() == 3);
}

}  // namespace
}  // namespace kelozipto::test
