// A program that does nothing. It is built for 64 bits, which the rig starts ten times as fast.

#include <windows.h>

#include "support/sample/sample.h"

int wmain() {
  SetEvent(kelozipto::sample::OpenReadyEvent(GetCurrentProcessId()));
  for (;;) Sleep(INFINITE);
}
