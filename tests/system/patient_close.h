// The built library gives a program that it has asked to close a short while to end by itself, and
// then ends it by force. On a crowded machine a sample that would obey may not even be scheduled in
// that while, and a case that checks how the sample ended would fail for no fault of the library.
//
//   const SampleProgram polite{L"polite.exe"};
//   const PatientClose patience{polite};
//
// While `patience` lives, the built library in this process waits that while for the program
// named until the program has ended, up to the patience of the tests. Every other wait passes
// through as it was, and so does the check whether the program still runs. So a program that is
// not named is still ended by force as soon as its while is up, and a named one still ends by
// itself only if the library did ask it to close.
#pragma once

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>

#include "support/import_table.h"
#include "support/loaded_library.h"
#include "support/sample_program.h"
#include "support/waiting.h"

namespace kelozipto::test {

class PatientClose {
 public:
  explicit PatientClose(const SampleProgram& program) : slot_(Claim(program.Pid())) {}
  PatientClose(const PatientClose&) = delete;
  PatientClose& operator=(const PatientClose&) = delete;
  ~PatientClose() { slot_.store(0); }

 private:
  static constexpr std::size_t kMostNamed = 4;
  // Read on the library's threads, written on the test's.
  inline static std::array<std::atomic<DWORD>, kMostNamed> named_{};

  static bool IsNamed(DWORD pid) {
    return pid != 0 && std::ranges::any_of(named_, [&](const auto& slot) { return slot == pid; });
  }

  // Every wait through the library's clock goes through this call, on one handle or several; that
  // is how the library waits for a program it has asked to close.
  static DWORD WINAPI Wait(DWORD count, const HANDLE* handles, BOOL all, DWORD timeout) {
    const bool isShortWait = count == 1 && timeout != 0 && timeout != INFINITE;
    if (isShortWait) {
      // Asked of every handle, which for one of another kind fails and sets the last error.
      const DWORD error = GetLastError();
      if (IsNamed(GetProcessId(handles[0]))) timeout = std::max<DWORD>(timeout, kPatience.count());
      SetLastError(error);
    }
    return WaitForMultipleObjects(count, handles, all, timeout);
  }

  static std::atomic<DWORD>& Claim(DWORD pid) {
    // The library stays loaded until the process ends, and so does the replacement.
    static const bool replaced =
        ReplaceImport(LoadLibraryW(kLibraryPath), "kernel32.dll", "WaitForMultipleObjects",
                      reinterpret_cast<const void*>(&Wait));
    Require(replaced, "replace the library's wait");
    const auto free = std::ranges::find_if(named_, [&](std::atomic<DWORD>& slot) {
      DWORD none = 0;
      return slot.compare_exchange_strong(none, pid);
    });
    Require(free != named_.end(), "name one more polite program");
    return *free;
  }

  std::atomic<DWORD>& slot_;
};

}  // namespace kelozipto::test
