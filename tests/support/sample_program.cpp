#include "support/sample_program.h"

#include <windows.h>

#include <iterator>
#include <utility>

#include "base/files.h"
#include "base/paths.h"
#include "base/window.h"

namespace kelozipto::test {
namespace {

constexpr wchar_t kSamplePath[] = L"C:\\Samples\\sample.exe";
constexpr wchar_t kProgramsFolder[] = L"C:\\Programs";

// Neither the sample's own code nor the library's, so that no test mistakes who ended a process.
constexpr UINT kEndedByTestExitCode = 7;

}  // namespace

std::wstring HoldingMib(DWORD mib) { return sample::kHoldMib + std::to_wstring(mib); }

std::wstring AnsweringAfter(Milliseconds delay) {
  return sample::kSlowMs + std::to_wstring(ToTimeout(delay));
}

std::wstring InstallSample(const std::wstring& name) {
  const bool isFullPath = name.find(L':') != std::wstring::npos;
  std::wstring path = isFullPath ? name : JoinPath(kProgramsFolder, name);
  if (FileExists(path)) return path;
  Require(EnsureFolder(FolderOf(path)) && CopyFileW(kSamplePath, path.c_str(), TRUE),
          "install the sample");
  return path;
}

std::wstring MakeCommandLine(const std::wstring& path, const Arguments& arguments) {
  std::wstring line = L'"' + path + L'"';
  for (const std::wstring& argument : arguments) line += L' ' + argument;
  return line;
}

std::optional<DWORD> OwnedProcess::WaitForExit(Milliseconds limit) const {
  if (WaitForSingleObject(Handle(), ToTimeout(limit)) != WAIT_OBJECT_0) return std::nullopt;
  DWORD exitCode = 0;
  GetExitCodeProcess(Handle(), &exitCode);
  return exitCode;
}

void OwnedProcess::End() const {
  if (!process_ || !IsRunning()) return;
  TerminateProcess(Handle(), kEndedByTestExitCode);
  WaitForExit();
}

void OwnedProcess::Adopt(UniqueHandle process) {
  Require(static_cast<bool>(process), "get hold of a process");
  process_ = std::move(process);
  const auto times = QueryProcessTimes(Handle());
  Require(times.has_value(), "identify a process");
  identity_ = {GetProcessId(Handle()), times->creationTime};
}

SampleProgram::SampleProgram(const std::wstring& name, const Arguments& arguments)
    : path_(InstallSample(name)), commandLine_(MakeCommandLine(path_, arguments)) {
  Adopt(StartProgram(path_, commandLine_));

  const UniqueHandle ready{sample::OpenReadyEvent(Pid())};
  const HANDLE readyOrEnded[] = {ready.Get(), Handle()};
  Require(WaitForMultipleObjects(std::size(readyOrEnded), readyOrEnded, FALSE,
                                 ToTimeout(kPatience)) == WAIT_OBJECT_0,
          "see the sample get ready");
}

HWND SampleProgram::Window() const {
  HWND window = nullptr;
  do {
    window = FindWindowExW(nullptr, window, sample::kWindowClass, nullptr);
  } while (window && ProcessIdOfWindow(window) != Pid());
  return window;
}

}  // namespace kelozipto::test
