#include "base/task_queue.h"

#include <utility>

#include "base/no_throw.h"

namespace kelozipto {
namespace {

constexpr auto kIdleLimit = 5min;
constexpr auto kStopWait = 15s;

}  // namespace

bool CTaskInfo::StopRequested() const { return stop_ && stop_->IsSet(); }

bool CTaskInfo::WaitForStop(Milliseconds timeout) const {
  if (stop_) return stop_->Wait(timeout);
  Pause(timeout);
  return false;
}

HANDLE CTaskInfo::StopEvent() const { return stop_ ? stop_->Handle() : nullptr; }

CTaskQueue::CTaskQueue() : worker_(kIdleLimit, [this] { WorkerLoop(); }) {}

CTaskQueue::~CTaskQueue() {
  Close();
  worker_.Stop(kForever);
}

void CTaskQueue::Start() {
  const auto state = state_.Lock();
  if (state->phase == Phase::kNew) state->phase = Phase::kOpen;
}

bool CTaskQueue::PostTask(std::unique_ptr<CTaskInfo> task) {
  if (!task) return false;
  {
    const auto state = state_.Lock();
    if (state->phase != Phase::kOpen) return false;
    task->stop_ = &worker_.StopEvent();
    state->waiting.push_back(std::move(task));
  }
  // Should no thread start now, the task waits for the next post to try again.
  worker_.Wake();
  return true;
}

bool CTaskQueue::Stop() {
  Close();
  return worker_.Stop(kStopWait);
}

void CTaskQueue::Close() {
  {
    const auto state = state_.Lock();
    if (std::exchange(state->phase, Phase::kStopped) == Phase::kStopped) return;
    worker_.RequestStop();
    if (state->running) NoThrow([&] { state->running->Cancel(); });
  }
  // One at a time, so that no task's destructor runs with the lock held.
  while (auto task = TakeOldest(*state_.Lock())) task.reset();
}

void CTaskQueue::WorkerLoop() {
  while (const auto task = BeginNextTask()) {
    NoThrow([&] { task->Run(); });
    state_.Lock()->running = nullptr;
  }
}

std::unique_ptr<CTaskInfo> CTaskQueue::BeginNextTask() {
  const auto state = state_.Lock();
  if (state->phase != Phase::kOpen) return nullptr;
  auto task = TakeOldest(*state);
  state->running = task.get();
  return task;
}

std::unique_ptr<CTaskInfo> CTaskQueue::TakeOldest(State& state) {
  if (state.waiting.empty()) return nullptr;
  auto task = std::move(state.waiting.front());
  state.waiting.pop_front();
  return task;
}

}  // namespace kelozipto
