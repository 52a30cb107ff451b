#include "base/fault_guard.h"

#include <windows.h>

#include "base/library.h"
#include "base/no_throw.h"

// GCC has no __try, so this does what Microsoft's compiler does for one on x86: it links a record
// into the thread's chain of exception handlers, whose head is the first word of the thread's
// block.

namespace kelozipto {
namespace {

constexpr DWORD kUnwindingFlags = 0x2 | 0x4;  // An unwind to a frame, or of the whole thread.

struct GuardFrame;
using FrameHandler = EXCEPTION_DISPOSITION __cdecl(EXCEPTION_RECORD*, GuardFrame*, CONTEXT*, void*);

struct GuardFrame {
  // The system reads these two.
  void* outer;
  FrameHandler* handler;

  volatile DWORD exceptionCode;
  void* resumePoint[5];
};

void* ChainHead() {
  void* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

void SetChainHead(void* head) { asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

// Lets the handlers between the fault and `frame` clean up: a sibling library's __finally blocks
// and destructors. RtlUnwind comes back without restoring the registers that a callee should keep.
[[gnu::noinline]] void UnwindTo(GuardFrame* frame, EXCEPTION_RECORD* record) {
  auto* unwind = &RtlUnwind;
  asm volatile(
      "pushl %%ebp\n\t"
      "pushl $0\n\t"
      "pushl %[record]\n\t"
      "pushl $1f\n\t"
      "pushl %[frame]\n\t"
      "call *%[unwind]\n"
      "1:\n\t"
      "popl %%ebp"
      : [unwind] "+a"(unwind), [frame] "+c"(frame), [record] "+d"(record)
      :
      : "ebx", "esi", "edi", "cc", "memory");
}

EXCEPTION_DISPOSITION __cdecl OnException(EXCEPTION_RECORD* record, GuardFrame* frame, CONTEXT*,
                                          void*) {
  if (record->ExceptionFlags & kUnwindingFlags) return ExceptionContinueSearch;
  frame->exceptionCode = record->ExceptionCode;
  UnwindTo(frame, record);
  __builtin_longjmp(frame->resumePoint, 1);
}

// A real call, since the compiler expects to come back to the resume point only out of one. C++
// exceptions end here: GCC's unwinding would pass the frame without unlinking it.
[[gnu::noipa]] bool Invoke(void (*action)(void*), void* context) {
  return NoThrow([=] { action(context); });
}

// An overflow uses up the stack's guard page; without a new one the next would end the process.
void RestoreStackGuardPage() {
  NoThrow([] {
    if (auto* reset = FindSystemFunction<int __cdecl()>(L"msvcrt.dll", "_resetstkoflw")) reset();
  });
}

}  // namespace

[[gnu::noipa]] bool RunGuarded(void (*action)(void*), void* context) noexcept {
  GuardFrame frame{ChainHead(), OnException, 0, {}};
  if (__builtin_setjmp(frame.resumePoint) != 0) {
    SetChainHead(frame.outer);
    if (frame.exceptionCode == EXCEPTION_STACK_OVERFLOW) RestoreStackGuardPage();
    return false;
  }
  SetChainHead(&frame);
  const bool completed = Invoke(action, context);
  SetChainHead(frame.outer);
  return completed;
}

}  // namespace kelozipto
