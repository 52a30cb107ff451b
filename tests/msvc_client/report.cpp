#include "msvc_client/report.h"

#include <windows.h>

namespace kelozipto::client {
namespace {

[[noreturn]] void Exit(UINT code, const char* line) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, strlen(line), &written, nullptr);
  ExitProcess(code);
}

}  // namespace

void Finish() { Exit(0, "Every call came back as it should\n"); }

void Fail(const char* subject, const char* complaint) {
  char line[1025];  // The most that wsprintfA writes.
  wsprintfA(line, "FAILED: %s: %s\n", subject, complaint);
  Exit(1, line);
}

}  // namespace kelozipto::client

// The compiler puts this into the slots of an abstract class.
extern "C" int _purecall() { kelozipto::client::Fail("a pure operation", "was called"); }
