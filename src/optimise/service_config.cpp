#include "optimise/service_config.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "base/files.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/registry.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "monitor/process_image.h"

namespace kelozipto {
namespace {

constexpr wchar_t kServicesKey[] = L"SYSTEM\\CurrentControlSet\\Services\\";
constexpr DWORD kPerUserInstanceType = 0x80;

constexpr std::size_t kMaxArgumentsLength = 259;  // They are part of the verdict cache's keys.
constexpr std::size_t kMaxDescriptionLength = 515;

// A structure followed by the texts that it points to; 8 KiB is the most that Windows returns.
template <class Header>
struct WithTexts {
  Header header;
  std::byte texts[8192 - sizeof(Header)];
};

SERVICE_STATUS_PROCESS ReadStatus(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  const bool read = QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                         reinterpret_cast<BYTE*>(&status), sizeof status, &needed);
  return read ? status : SERVICE_STATUS_PROCESS{};
}

std::wstring ReadDescription(SC_HANDLE service) {
  WithTexts<SERVICE_DESCRIPTIONW> answer{};
  DWORD needed = 0;
  const bool read = QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION,
                                         reinterpret_cast<BYTE*>(&answer), sizeof answer, &needed);
  return std::wstring{read ? TextOrEmpty(answer.header.lpDescription) : L""};
}

std::optional<ExePathAndArgs> FindNativeProgram(std::wstring_view commandLine) {
  const NoFsRedirectionScope nativeView;
  return CommandLineToExePathAndArgs(commandLine);
}

// "Sync_4f2a1" is an instance of "Sync".
std::wstring TemplateNameOf(const std::wstring& instanceName) {
  const std::size_t underscore = instanceName.find(L'_');
  return underscore == 0 ? instanceName : instanceName.substr(0, underscore);
}

void TakeHostedLibrary(ServiceRecord& record, DWORD type) {
  record.perUserInstance = (type & kPerUserInstanceType) != 0;
  if (record.perUserInstance) record.templateName = TemplateNameOf(record.name);

  const auto value = ReadServiceDllPath(record.perUserInstance ? record.templateName : record.name);
  if (auto library = value ? FindNativeProgram(*value) : std::nullopt) {
    record.imagePath = std::move(library->path);
  }
}

}  // namespace

bool PathFileExistsNoRedirect(const std::wstring& path) {
  const NoFsRedirectionScope nativeView;
  return FileExists(path);
}

ExePathAndArgs SplitServiceCommandLine(std::wstring_view commandLine) {
  const std::wstring line =
      ReplaceAll(commandLine, L"\\SystemRoot", ExpandEnvironment(L"%SystemRoot%"));
  const std::size_t end = std::min(line.find(L' ', line.rfind(L'.')), line.size());
  return {line.substr(0, end), line.substr(end)};
}

std::optional<std::wstring> ReadServiceDllPath(const std::wstring& name) {
  for (const wchar_t* subkey : {L"\\Parameters", L""}) {
    const auto key = RegistryKey::Open(HKEY_LOCAL_MACHINE, kServicesKey + name + subkey);
    if (auto value = key.ReadText(L"ServiceDll")) return value;
  }
  return std::nullopt;
}

std::optional<ServiceConfig> ReadServiceConfig(SC_HANDLE manager, const std::wstring& name) {
  const UniqueServiceHandle service{
      OpenServiceW(manager, name.c_str(), SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS)};
  WithTexts<QUERY_SERVICE_CONFIGW> answer{};
  DWORD needed = 0;
  if (!service || !QueryServiceConfigW(service.Get(), &answer.header, sizeof answer, &needed)) {
    return std::nullopt;
  }
  const SERVICE_STATUS_PROCESS status = ReadStatus(service.Get());
  return ServiceConfig{.name = name,
                       .displayName = std::wstring{TextOrEmpty(answer.header.lpDisplayName)},
                       .description = ReadDescription(service.Get()),
                       .commandLine = std::wstring{TextOrEmpty(answer.header.lpBinaryPathName)},
                       .type = status.dwServiceType,
                       .pid = status.dwProcessId};
}

SERVICE_STATUS_PROCESS ReadServiceStatus(SC_HANDLE manager, const std::wstring& name) {
  const UniqueServiceHandle service{OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS)};
  return service ? ReadStatus(service.Get()) : SERVICE_STATUS_PROCESS{};
}

ServiceRecord MakeServiceRecord(const ServiceConfig& config) {
  const auto found = FindNativeProgram(config.commandLine);
  const ExePathAndArgs program = found ? *found : SplitServiceCommandLine(config.commandLine);
  if (program.path.empty()) return {.name = config.name};

  ServiceRecord record{.name = config.name,
                       .displayName = config.displayName,
                       .imagePath = program.path,
                       .description = config.description.substr(0, kMaxDescriptionLength),
                       .pid = config.pid,
                       .arguments = program.arguments.substr(0, kMaxArgumentsLength)};
  if (StartsWithNoCase(FileNameOf(program.path), L"svchost")) {
    TakeHostedLibrary(record, config.type);
  }
  if (!PathFileExistsNoRedirect(record.imagePath) && !FileExists(record.imagePath)) {
    record.imagePath = GetProcessImagePath(config.pid);
  }
  return record;
}

}  // namespace kelozipto
