// The entry point of every test program.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

namespace kelozipto {
namespace {

// doctest reports crashes only under Microsoft's compiler.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* crash) {
  const doctest::ContextOptions* run = doctest::getContextOptions();
  // No test is current outside a test case, for instance while the program starts, so the name
  // needs a substitute.
  std::printf("CRASHED with exception 0x%08lX at %p in: %s\n",
              crash->ExceptionRecord->ExceptionCode, crash->ExceptionRecord->ExceptionAddress,
              run && run->currentTest ? run->currentTest->m_name : "no test case");
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), EXIT_FAILURE);
  return EXCEPTION_EXECUTE_HANDLER;
}

std::string ToArgument(const wchar_t* text) {
  // With a length of -1 the size includes the final null: "ab" gives 3 bytes, and the string keeps
  // that extra null at its end.
  std::string bytes(WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), bytes.size(), nullptr, nullptr);
  return bytes;
}

}  // namespace
}  // namespace kelozipto

int wmain(int count, wchar_t** wideArguments) {
  SetUnhandledExceptionFilter(kelozipto::ReportCrash);
  // What a test printed must reach the log even when the test then hangs.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // Binary mode keeps "\n" from becoming "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);

  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back(kelozipto::ToArgument(wideArguments[i]));
  // Filled only once `texts` is complete, since growing it could move the strings that these
  // pointers refer to.
  std::vector<const char*> arguments;
  for (const std::string& text : texts) arguments.push_back(text.c_str());

  doctest::Context context(count, arguments.data());
  // Set after the command line has been read, these two options win over it.
  context.setOption("no-breaks", true);
  context.setOption("no-colors", true);
  return context.run();
}
