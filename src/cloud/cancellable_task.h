// A task whose transfers end early when the queue stops. The flag is set on the stopping thread and
// read on the queue's.
#pragma once

#include <atomic>

#include "base/task_queue.h"

namespace kelozipto {

// Once set it stays set, so it also stops work that has not begun yet.
using CancelFlag = std::atomic<bool>;

class CancellableTask : public CTaskInfo {
 public:
  void Cancel() override { cancelled_ = true; }

 protected:
  const CancelFlag& Cancelled() const { return cancelled_; }

 private:
  CancelFlag cancelled_ = false;
};

}  // namespace kelozipto
