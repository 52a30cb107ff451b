#include "cloud/scan_item_factory.h"

#include "cloud/hosted_image.h"
#include "cloud/verdict_cache.h"
#include "monitor/image_path_resolver.h"
#include "monitor/monitor.h"

namespace kelozipto {
namespace {

std::unique_ptr<CServiceScanItem> MakeServiceScanItem(const ServiceRecord& service) {
  auto item = std::make_unique<CServiceScanItem>(service.pid);
  item->SetPePath(service.imagePath);
  item->SetArgs(service.arguments);
  item->SetCommandLine(service.imagePath + L' ' + service.arguments);
  item->SetServiceName(service.name);
  item->SetValue(L"js.dNAME", service.displayName);
  if (service.perUserInstance) item->SetPerUserTemplate(service.templateName);
  return item;
}

}  // namespace

std::unique_ptr<CProcessScanItem> MakeProcessScanItem(const ProcessIdentity& process,
                                                      DWORD parentPid, std::wstring_view imagePath,
                                                      std::wstring_view commandLine) {
  auto item = std::make_unique<CProcessScanItem>(process.pid, parentPid, process.creationTime);
  item->SetPePath(imagePath);
  item->SetCommandLine(commandLine);
  item->SetArgs(GetArgsAfterImagePath(imagePath, commandLine));
  return item;
}

ScanItemPtr MakeProcessQueryItem(const ProcessInfo& process, const CloudRequestInfo& request,
                                 const ICommandLines& commandLines,
                                 const CCloudVerdictCache& cache) {
  HostedImage image = FindHostedImage(process.pid, process.path, &commandLines);
  if (request.kind != CloudRequestInfo::Kind::kAlways && cache.WasQueriedRecently(image.path)) {
    return nullptr;
  }
  if (image.commandLine.empty()) {
    image.commandLine = commandLines.GetProcessCommandLine(process.pid);
  }

  auto item =
      MakeProcessScanItem(process.Identity(), process.parentPid, image.path, image.commandLine);
  if (!process.hasVisibleWindow) item->SetValue(L"js.BTSP", L"1");
  item->SetModuleVersion();
  item->SetRequestParams(request);
  return item;
}

ScanItemPtr MakeServiceQueryItem(const ServiceRecord& service, const CloudRequestInfo& request) {
  auto item = MakeServiceScanItem(service);
  item->SetDescription(service.description);
  if (!service.imagePath.empty()) item->SetModuleVersion();
  item->SetRequestParams(request);
  return item;
}

ScanItemPtr MakeDelayedServiceItem(const ServiceRecord& service, const Verdict& verdict) {
  auto item = MakeServiceScanItem(service);
  if (service.imagePath.empty()) item->SetModuleVersion();
  item->SetRequestParams(MakeVerdictRequest(L"delayservice", verdict));
  return item;
}

}  // namespace kelozipto
