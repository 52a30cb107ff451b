#include "monitor/console_command.h"

#include <windows.h>

#include "base/command_line.h"
#include "base/handle.h"
#include "base/numbers.h"
#include "base/process.h"
#include "base/scope_exit.h"

namespace kelozipto {
namespace {

constexpr auto kDrainInterval = 20ms;
constexpr DWORD kPipeBytes = 64 * kKiB;
constexpr std::size_t kMaxOutputBytes = kMiB;

bool MakeInheritable(HANDLE handle) {
  return SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

UniqueHandle StartHidden(const std::wstring& path, std::wstring_view arguments, HANDLE output) {
  // Some tools wait for the end of their input before they leave.
  const UniqueHandle noInput{CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr)};
  if (!MakeInheritable(noInput.Get()) || !MakeInheritable(output)) return {};

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = noInput.Get();
  startup.hStdOutput = output;
  startup.hStdError = output;
  std::wstring commandLine = QuoteArgument(path).append(L" ").append(arguments);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &started)) {
    return {};
  }
  const UniqueHandle thread{started.hThread};
  return UniqueHandle{started.hProcess};
}

// Never blocks: a program that the host starts meanwhile may inherit the pipe and keep it open.
void AppendWaitingBytes(HANDLE pipe, std::string& output) {
  DWORD waiting = 0;
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0) return;
  std::string piece(waiting, '\0');
  DWORD read = 0;
  if (ReadFile(pipe, piece.data(), waiting, &read, nullptr)) output.append(piece, 0, read);
}

}  // namespace

std::optional<std::string> RunConsoleCommand(const std::wstring& path, std::wstring_view arguments,
                                             Milliseconds limit) {
  UniqueHandle readEnd;
  UniqueHandle writeEnd;
  if (!CreatePipe(readEnd.Put(), writeEnd.Put(), nullptr, kPipeBytes)) return std::nullopt;
  const UniqueHandle process = StartHidden(path, arguments, writeEnd.Get());
  writeEnd.Reset();
  if (!process) return std::nullopt;
  ScopeExit giveUp{[&] { TerminateProcess(process.Get(), kTerminatedExitCode); }};

  std::string output;
  const Tick start = Tick::Now();
  while (start.Elapsed() < limit && output.size() <= kMaxOutputBytes) {
    const bool ended = WaitFor(process.Get(), kDrainInterval);
    AppendWaitingBytes(readEnd.Get(), output);
    if (ended) {
      giveUp.Dismiss();
      return output;
    }
  }
  return std::nullopt;
}

}  // namespace kelozipto
