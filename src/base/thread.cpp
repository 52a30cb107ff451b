#include "base/thread.h"

#include <windows.h>

#include <process.h>

#include <memory>
#include <utility>

#include "base/no_throw.h"

namespace kelozipto {
namespace {

using Body = std::function<void()>;

unsigned __stdcall ThreadProc(void* parameter) {
  const std::unique_ptr<Body> body{static_cast<Body*>(parameter)};
  NoThrow(*body);
  return 0;
}

}  // namespace

Thread::~Thread() { Join(); }

bool Thread::Start(std::function<void()> body) {
  if (IsRunning()) return false;
  auto owned = std::make_unique<Body>(std::move(body));
  unsigned id = 0;
  // Suspended, so that the body finds this object complete.
  UniqueHandle thread{reinterpret_cast<HANDLE>(
      _beginthreadex(nullptr, 0, ThreadProc, owned.get(), CREATE_SUSPENDED, &id))};
  if (!thread) return false;
  static_cast<void>(owned.release());
  thread_ = std::move(thread);
  id_ = id;
  ResumeThread(thread_.Get());
  return true;
}

bool Thread::Join(Milliseconds timeout) const {
  if (!thread_) return true;
  return id_ != GetCurrentThreadId() && WaitFor(thread_.Get(), timeout);
}

}  // namespace kelozipto
