#include "base/task_queue.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <doctest/doctest.h>

#include "base/on_demand_worker.h"
#include "base/scope_exit.h"
#include "support/test_clock.h"
#include "support/waiting.h"

namespace kelozipto::test {
namespace {

struct Tally {
  std::atomic<int> runs = 0;
  std::atomic<int> cancels = 0;
  std::atomic<int> deletions = 0;
};

class CountedTask : public CTaskInfo {
 public:
  using Work = std::function<void(const CTaskInfo&)>;

  CountedTask(Tally& tally, Work work) : tally_(tally), work_(std::move(work)) {}
  ~CountedTask() override { ++tally_.deletions; }

  void Run() override {
    ++tally_.runs;
    if (work_) work_(*this);
  }
  void Cancel() override { ++tally_.cancels; }

 private:
  Tally& tally_;
  Work work_;
};

struct QueueFixture {
  bool Post(CountedTask::Work work = {}) {
    return queue.PostTask(std::make_unique<CountedTask>(tally, std::move(work)));
  }
  bool AwaitRuns(int count) {
    return WaitUntil([&] { return tally.runs == count; });
  }
  bool AwaitDeletions(int count) {
    return WaitUntil([&] { return tally.deletions == count; });
  }

  TestClock clock;
  Tally tally;
  Event release;
  CTaskQueue queue;
};

TEST_CASE_FIXTURE(QueueFixture,
                  "A post before the start or after the stop deletes the task unrun") {
  CHECK_FALSE(Post());
  queue.Start();
  CHECK_FALSE(queue.PostTask(nullptr));
  CHECK(queue.Stop());
  queue.Start();
  CHECK_FALSE(Post());
  CHECK(tally.deletions == 2);
  CHECK(tally.runs == 0);
}

TEST_CASE_FIXTURE(QueueFixture, "Tasks run in the order of posting, even after one that throws") {
  std::vector<int> order;
  queue.Start();
  Post([&](auto&) {
    release.Wait(kPatience);
    order.push_back(1);
    Post([&](auto&) { order.push_back(3); });
    throw std::runtime_error{"ends this task only"};
  });
  Post([&](auto&) { order.push_back(2); });
  release.Set();
  REQUIRE(AwaitDeletions(3));
  CHECK(order == std::vector{1, 2, 3});
}

TEST_CASE_FIXTURE(QueueFixture,
                  "The thread ends after five idle minutes, and a post starts another") {
  UniqueHandle thread;
  queue.Start();
  Post([&](auto&) { thread.Reset(OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId())); });
  REQUIRE(AwaitDeletions(1));
  REQUIRE(clock.AwaitWaiter(5min));
  clock.Advance(5min);
  CHECK(WaitFor(thread.Get(), kPatience));

  Post();
  CHECK(AwaitRuns(2));
}

TEST_CASE_FIXTURE(QueueFixture,
                  "The stop cancels the running task once and deletes those waiting") {
  std::atomic<bool> sawStop = false;
  queue.Start();
  Post([&](const CTaskInfo& task) { sawStop = task.WaitForStop(kPatience); });
  Post();
  REQUIRE(AwaitRuns(1));
  Post();

  CHECK(queue.Stop());
  CHECK(queue.Stop());
  CHECK(sawStop);
  CHECK(tally.runs == 1);
  CHECK(tally.cancels == 1);
  CHECK(tally.deletions == 3);
}

TEST_CASE_FIXTURE(QueueFixture, "A task that outlives the stop's wait keeps all that it uses") {
  std::atomic<bool> sawStop = false;
  const ScopeExit releaseAnyway{[&] { release.Set(); }};
  queue.Start();
  Post([&](const CTaskInfo& task) { sawStop = release.Wait() && task.StopRequested(); });
  REQUIRE(AwaitRuns(1));

  Thread advancer;
  advancer.Start([&] {
    if (clock.AwaitWaiter(15s)) clock.Advance(15s);
  });
  CHECK_FALSE(queue.Stop());
  CHECK(tally.deletions == 0);

  release.Set();
  CHECK(AwaitDeletions(1));
  CHECK(sawStop);
}

TEST_CASE("No wake is lost on a worker that is just retiring") {
  const Event drained{Event::kAutoReset};
  OnDemandWorker worker{0ms, [&] { drained.Set(); }};
  for (int round = 0; round < 200; ++round) {
    REQUIRE(worker.Wake());
    REQUIRE(drained.Wait(kPatience));
  }
  CHECK(worker.Stop(kPatience));
  CHECK_FALSE(worker.Wake());
}

}  // namespace
}  // namespace kelozipto::test
