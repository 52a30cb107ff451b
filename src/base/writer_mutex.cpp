#include "base/writer_mutex.h"

#include <windows.h>

namespace kelozipto {

// A mutex that its last owner left abandoned, by dying, is owned all the same.
WriterMutex::WriterMutex(const wchar_t* name, Milliseconds wait)
    : mutex_(CreateMutexW(nullptr, FALSE, name)), isOwner_(mutex_ && WaitFor(mutex_.Get(), wait)) {}

WriterMutex::~WriterMutex() {
  if (isOwner_) ReleaseMutex(mutex_.Get());
}

}  // namespace kelozipto
