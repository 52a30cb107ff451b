// What the Service Control Manager and the registry say about one service, above all which file is
// behind it. Any thread.
#pragma once

#include <windows.h>

#include <winsvc.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/command_line.h"
#include "model/service_record.h"

namespace kelozipto {

// In the native view of the file system.
bool PathFileExistsNoRedirect(const std::wstring& path);

// For a command line whose program cannot be found: cuts it at the first blank after its last dot.
// The arguments keep that blank.
ExePathAndArgs SplitServiceCommandLine(std::wstring_view commandLine);

// The library that a shared host loads for the service, not yet expanded.
std::optional<std::wstring> ReadServiceDllPath(const std::wstring& name);

struct ServiceConfig {
  std::wstring name;
  std::wstring displayName;
  std::wstring description;
  std::wstring commandLine;
  DWORD type = 0;
  DWORD pid = 0;
};

std::optional<ServiceConfig> ReadServiceConfig(SC_HANDLE manager, const std::wstring& name);

// All zero when it cannot be read.
SERVICE_STATUS_PROCESS ReadServiceStatus(SC_HANDLE manager, const std::wstring& name);

// Finds the file behind the service. Without a command line the record holds only the name.
ServiceRecord MakeServiceRecord(const ServiceConfig& config);

}  // namespace kelozipto
