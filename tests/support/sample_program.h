// A real process for a test to find, measure or close:
//
//   const SampleProgram stubborn{L"stubborn.exe", {sample::kIgnoreClose}};
//   const SampleProgram big{L"big.exe", {sample::kNoWindow, HoldingMib(64)}};
//
// The switches are in sample/sample.h. Constructors throw when they fail.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "base/handle.h"
#include "base/process.h"
#include "support/sample/sample.h"
#include "support/waiting.h"

namespace kelozipto::test {

using Arguments = std::vector<std::wstring>;

// The switches that take a number.
std::wstring HoldingMib(DWORD mib);
std::wstring AnsweringAfter(Milliseconds delay);

// Copies the sample to `name` under C:\Programs, or to `name` itself when that is a full path, and
// says where it is. A file that is there already stays, so several processes can share an image.
std::wstring InstallSample(const std::wstring& name);

// The quoted path, then the arguments as they stand.
std::wstring MakeCommandLine(const std::wstring& path, const Arguments& arguments);

// A process that does not outlive the test.
class OwnedProcess {
 public:
  OwnedProcess() = default;
  OwnedProcess(const OwnedProcess&) = delete;
  OwnedProcess& operator=(const OwnedProcess&) = delete;
  ~OwnedProcess() { End(); }

  DWORD Pid() const { return identity_.pid; }
  const ProcessIdentity& Identity() const { return identity_; }
  HANDLE Handle() const { return process_.Get(); }
  bool IsRunning() const { return !WaitForExit(0ms); }

  // The exit code; nothing when the process still runs after the limit.
  std::optional<DWORD> WaitForExit(Milliseconds limit = kPatience) const;

  // Terminates the process, unless it has ended, and waits until it is gone.
  void End() const;

 protected:
  void Adopt(UniqueHandle process);

 private:
  UniqueHandle process_;
  ProcessIdentity identity_;
};

class SampleProgram : public OwnedProcess {
 public:
  // Installs the sample under `name`, starts it and waits until it is ready.
  explicit SampleProgram(const std::wstring& name, const Arguments& arguments = {});

  const std::wstring& Path() const { return path_; }
  const std::wstring& CommandLine() const { return commandLine_; }

  // Null when it has none.
  HWND Window() const;

 private:
  std::wstring path_;
  std::wstring commandLine_;
};

}  // namespace kelozipto::test
