#include "support/sample_service.h"

#include <windows.h>

#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/text.h"

namespace kelozipto::test {
namespace {

// Records, with room for the texts that follow the first.
constexpr std::size_t kConfigRoom = 100;

constexpr struct {
  DWORD state;
  std::string_view name;
} kStateNames[] = {
    {SERVICE_STOPPED, "stopped"},
    {SERVICE_START_PENDING, "start pending"},
    {SERVICE_STOP_PENDING, "stop pending"},
    {SERVICE_RUNNING, "running"},
    {SERVICE_CONTINUE_PENDING, "continue pending"},
    {SERVICE_PAUSE_PENDING, "pause pending"},
    {SERVICE_PAUSED, "paused"},
};

std::string StateName(DWORD state) {
  for (const auto& entry : kStateNames) {
    if (entry.state == state) return std::string{entry.name};
  }
  return "unreadable (" + std::to_string(state) + ")";
}

}  // namespace

SampleService::SampleService(std::wstring name, Arguments arguments,
                             const std::vector<std::wstring>& dependencies)
    : name_(std::move(name)), path_(InstallSample(name_ + L".exe")) {
  arguments.insert(arguments.begin(), sample::kService);
  std::wstring dependencyList;
  for (const std::wstring& dependency : dependencies) dependencyList += dependency + L'\0';

  const UniqueServiceHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
  service_.Reset(CreateServiceW(manager.Get(), name_.c_str(), DisplayName().c_str(),
                                SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                SERVICE_ERROR_IGNORE, MakeCommandLine(path_, arguments).c_str(),
                                nullptr, nullptr, dependencyList.c_str(), nullptr, nullptr));
  Require(static_cast<bool>(service_), "create the sample service");

  std::wstring text = Description();
  SERVICE_DESCRIPTIONW description{text.data()};
  Require(ChangeServiceConfig2W(ServiceHandle(), SERVICE_CONFIG_DESCRIPTION, &description),
          "describe the sample service");

  Require(StartServiceW(ServiceHandle(), 0, nullptr), "start the sample service");
  const ServiceWait running = WaitForState(SERVICE_RUNNING);
  if (!running) {
    std::ostringstream shown;
    shown << "see the sample service run: " << running;
    Require(false, shown.str());
  }
  Adopt(UniqueHandle{OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE,
                                 Status().dwProcessId)});
}

SampleService::~SampleService() {
  // Politely, because Wine goes on listing a service as running when its process is terminated.
  if (IsRunning() && Stop()) std::ignore = WaitForState(SERVICE_STOPPED);
  End();
  DeleteService(ServiceHandle());
}

std::ostream& operator<<(std::ostream& out, const ServiceWait& wait) {
  const char* process = !wait.processRuns   ? "is not known yet"
                        : *wait.processRuns ? "still runs"
                                            : "has ended";
  return out << CStringToUtf8(wait.name) << " is " << StateName(wait.state) << ", and its process "
             << process;
}

ServiceWait SampleService::WaitForState(DWORD state) const {
  const bool reached = WaitUntil([&] { return State() == state; });
  return {reached, name_, State(), Handle() ? std::optional{IsRunning()} : std::nullopt};
}

bool SampleService::Stop() const {
  SERVICE_STATUS status;
  return ControlService(ServiceHandle(), SERVICE_CONTROL_STOP, &status);
}

DWORD SampleService::StartType() const {
  std::vector<QUERY_SERVICE_CONFIGW> config(kConfigRoom);
  DWORD needed = 0;
  const bool read = QueryServiceConfigW(ServiceHandle(), config.data(),
                                        config.size() * sizeof config[0], &needed);
  return read ? config[0].dwStartType : 0;
}

SERVICE_STATUS_PROCESS SampleService::Status() const {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  QueryServiceStatusEx(ServiceHandle(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                       sizeof status, &needed);
  return status;
}

}  // namespace kelozipto::test
