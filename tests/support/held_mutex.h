// A named mutex that another thread owns until the holder is destroyed, as a host of another
// process that is slow to finish with a shared file would. Its thread calls the system directly,
// so that no clock of a test sees its waits.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include <doctest/doctest.h>

#include "base/handle.h"

namespace kelozipto::test {

class HeldMutex {
 public:
  explicit HeldMutex(std::wstring name) : name_(std::move(name)) {
    thread_.Reset(CreateThread(nullptr, 0, &HeldMutex::Hold, this, 0, nullptr));
    REQUIRE(thread_);
    REQUIRE(WaitForSingleObject(owned_.Get(), INFINITE) == WAIT_OBJECT_0);
    REQUIRE(isOwner_);
  }
  HeldMutex(const HeldMutex&) = delete;
  HeldMutex& operator=(const HeldMutex&) = delete;
  ~HeldMutex() {
    SetEvent(release_.Get());
    WaitForSingleObject(thread_.Get(), INFINITE);
  }

 private:
  static DWORD WINAPI Hold(void* context) {
    auto& self = *static_cast<HeldMutex*>(context);
    const UniqueHandle mutex{CreateMutexW(nullptr, FALSE, self.name_.c_str())};
    self.isOwner_ = mutex && WaitForSingleObject(mutex.Get(), INFINITE) == WAIT_OBJECT_0;
    SetEvent(self.owned_.Get());
    WaitForSingleObject(self.release_.Get(), INFINITE);
    if (self.isOwner_) ReleaseMutex(mutex.Get());
    return 0;
  }

  const std::wstring name_;
  const UniqueHandle owned_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  const UniqueHandle release_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  bool isOwner_ = false;
  UniqueHandle thread_;
};

}  // namespace kelozipto::test
