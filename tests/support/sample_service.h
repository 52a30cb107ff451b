// A real, running service in a process of its own, which is deleted when the test is over:
//
//   const SampleService updater{L"Updater"};
//   const SampleService helper{L"Helper", {sample::kLinger}, {updater.Name()}};
//
// Its image is C:\Programs\<name>.exe. The constructor throws when it fails.
#pragma once

#include <windows.h>

#include <winsvc.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/handle.h"
#include "support/sample_program.h"

namespace kelozipto::test {

// How a wait for a service's state ended. A failed check prints what the service manager showed
// last and whether the service's process was still running.
struct ServiceWait {
  bool reached = false;
  std::wstring name;
  DWORD state = 0;
  std::optional<bool> processRuns;  // Nothing before the process is known.

  explicit operator bool() const { return reached; }
};

std::ostream& operator<<(std::ostream& out, const ServiceWait& wait);

// The inherited operations concern the service's process, which may outlast the service. Under Wine
// the reverse happens too: a service whose process was terminated still reads as running.
class SampleService : public OwnedProcess {
 public:
  explicit SampleService(std::wstring name, Arguments arguments = {},
                         const std::vector<std::wstring>& dependencies = {});
  ~SampleService();

  const std::wstring& Name() const { return name_; }
  std::wstring DisplayName() const { return name_ + L" Service"; }
  std::wstring Description() const { return L"Does the work of " + name_; }
  const std::wstring& Path() const { return path_; }

  // With every right.
  SC_HANDLE ServiceHandle() const { return service_.Get(); }

  // SERVICE_RUNNING, SERVICE_STOPPED and so on; 0 when it cannot be read. Where the library may
  // end the service's process, wait for the process instead: see above.
  DWORD State() const { return Status().dwCurrentState; }
  [[nodiscard]] ServiceWait WaitForState(DWORD state) const;

  // SERVICE_DEMAND_START at first, or SERVICE_DISABLED and so on; 0 when it cannot be read.
  DWORD StartType() const;

  // Whether the stop control was accepted. Does not wait.
  bool Stop() const;

 private:
  SERVICE_STATUS_PROCESS Status() const;

  std::wstring name_;
  std::wstring path_;
  UniqueServiceHandle service_;
};

}  // namespace kelozipto::test
