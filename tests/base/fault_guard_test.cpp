#include "base/fault_guard.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>

#include <doctest/doctest.h>

#include "base/thread.h"

namespace kelozipto::test {
namespace {

int ReadNowhere() {
  const volatile int* volatile nowhere = nullptr;
  return *nowhere;
}

int Recurse(int depth) {
  volatile char padding[1024] = {};
  return depth == 0 ? 0 : Recurse(depth - 1) + padding[0];
}

// A handler frame as another compiler's __try/__finally would link it.
struct ForeignFrame {
  _EXCEPTION_REGISTRATION_RECORD* outer;
  EXCEPTION_DISPOSITION (*handler)(EXCEPTION_RECORD*, ForeignFrame*);
  volatile int* unwinds;
};

NT_TIB& ThreadBlock() {
  NT_TIB* block;
  asm volatile("movl %%fs:0x18, %0" : "=r"(block));
  return *block;
}

[[gnu::noipa]] void FaultUnderForeignFrame(volatile int& unwinds) {
  ForeignFrame frame{ThreadBlock().ExceptionList,
                     [](EXCEPTION_RECORD* record, ForeignFrame* self) {
                       constexpr DWORD kUnwinding = 2;
                       if (record->ExceptionFlags & kUnwinding) *self->unwinds = *self->unwinds + 1;
                       return ExceptionContinueSearch;
                     },
                     &unwinds};
  asm volatile("movl %0, %%fs:0" : : "r"(&frame) : "memory");
  ReadNowhere();
}

TEST_CASE("The guard stops faults and exceptions, and leaves the handler chain as it was") {
  const void* chain = ThreadBlock().ExceptionList;
  CHECK(GuardedCall(-1, [] { return 7; }) == 7);
  CHECK(GuardedCall(-1, ReadNowhere) == -1);
  CHECK_FALSE(RunGuarded([] { RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 0, nullptr); }));
  CHECK_FALSE(RunGuarded([] { throw std::runtime_error{"thrown"}; }));
  CHECK(ThreadBlock().ExceptionList == chain);
}

TEST_CASE("The innermost guard takes a fault, and the outer one still works afterwards") {
  volatile bool wentOn = false;
  CHECK_FALSE(RunGuarded([&] {
    wentOn = !RunGuarded(ReadNowhere);
    ReadNowhere();
  }));
  CHECK(wentOn == true);
}

TEST_CASE("Handlers between the fault and the guard get to clean up") {
  volatile int unwinds = 0;
  CHECK_FALSE(RunGuarded([&] { FaultUnderForeignFrame(unwinds); }));
  CHECK(unwinds == 1);
}

TEST_CASE("A thread survives one stack overflow after another") {
  for (int round = 0; round < 2; ++round) CHECK_FALSE(RunGuarded([] { Recurse(1'000'000); }));
}

TEST_CASE("Threads fault side by side, each into its own guard") {
  constexpr int kRounds = 25;
  std::atomic<int> survived = 0;
  {
    Thread threads[4];
    for (Thread& thread : threads) {
      thread.Start([&] {
        for (int round = 0; round < kRounds; ++round) {
          if (GuardedCall(round, ReadNowhere) == round) ++survived;
        }
        throw std::runtime_error{"ends this thread only"};
      });
    }
  }
  CHECK(survived == 4 * kRounds);
}

}  // namespace
}  // namespace kelozipto::test
