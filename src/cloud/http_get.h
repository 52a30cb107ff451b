// Plain GET requests: one that the host waits for, on its own thread, and one that runs as a task.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "base/task_queue.h"
#include "cloud/cancellable_task.h"

namespace kelozipto {

// The work of NMHttpGetBuffer, whose pointers may be null. Without `tasks` no beacon is sent.
bool HttpGetBuffer(const wchar_t* url, BYTE** buffer, DWORD* size, DWORD timeoutMs,
                   CTaskQueue* tasks);
void FreeHttpBuffer(void* buffer);

// Fetches a URL and discards the body.
class CHttpGet final : public CancellableTask {
 public:
  explicit CHttpGet(std::wstring url) : url_(std::move(url)) {}

  void Run() override;

 private:
  std::wstring url_;
};

}  // namespace kelozipto
