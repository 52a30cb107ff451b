// Starts the held host, a second host of the built library that holds back its replacement of a
// shared file until the test lets it go on (held_host.cpp says how).
#pragma once

#include <windows.h>

#include "base/clock.h"
#include "base/handle.h"
#include "support/sample_program.h"
#include "system/held_host.h"

namespace kelozipto::test {

class HeldHost : public SampleProgram {
 public:
  // Returns once the library is about to replace the file.
  explicit HeldHost(const Arguments& arguments)
      : SampleProgram{L"C:\\Samples\\held_host.exe", arguments},
        replacing_{OpenEventW(SYNCHRONIZE, FALSE, ReplacingEventName(Pid()).c_str())},
        goAhead_{OpenEventW(EVENT_MODIFY_STATE, FALSE, GoAheadEventName(Pid()).c_str())} {
    Require(replacing_ && goAhead_, "open the held host's events");
    Require(WaitFor(replacing_.Get(), kPatience), "see the held host about to replace the file");
  }

  void GoAhead() const { Require(SetEvent(goAhead_.Get()), "let the held host go on"); }

 private:
  UniqueHandle replacing_;
  UniqueHandle goAhead_;
};

}  // namespace kelozipto::test
