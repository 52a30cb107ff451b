// A process under the id of one that has ended, for the tests of what a stale id may still end:
//
//   const auto newcomer = StartUnderId(pid, InstallSample(L"newcomer.exe"));
//
// On every system; under emulation it takes some hundreds of starts, some seconds.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "base/handle.h"
#include "support/sample_program.h"

namespace kelozipto::test {

// The sample, started suspended: most starts are only there to use ids up.
class Newcomer : public OwnedProcess {
 public:
  explicit Newcomer(const std::wstring& path);

  // Lets it run as the sample does, and waits until it is ready.
  void Resume() const;

 private:
  UniqueHandle mainThread_;
};

// Starts the sample at `path` until Windows gives the id, which must be free, to one of its
// processes, which then runs. Throws when that takes too long.
std::unique_ptr<Newcomer> StartUnderId(DWORD pid, const std::wstring& path);

}  // namespace kelozipto::test
