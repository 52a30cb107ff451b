// Describes processes and services as scan items. Any thread.
#pragma once

#include <windows.h>

#include <memory>
#include <string_view>

#include "cloud/scan_item.h"
#include "cloud/verdict.h"
#include "model/cloud_request.h"
#include "model/process_info.h"
#include "model/service_record.h"

namespace kelozipto {

class CCloudVerdictCache;
class ICommandLines;

// A process under the given path, with its command line and the arguments in it. The caller adds
// why it asks, such as "js.CPU".
std::unique_ptr<CProcessScanItem> MakeProcessScanItem(const ProcessIdentity& process,
                                                      DWORD parentPid, std::wstring_view imagePath,
                                                      std::wstring_view commandLine);

// A queued question about a process, under the image that it really runs. Null when the request
// leaves out an image that was answered lately and this is one.
ScanItemPtr MakeProcessQueryItem(const ProcessInfo& process, const CloudRequestInfo& request,
                                 const ICommandLines& commandLines,
                                 const CCloudVerdictCache& cache);

// A queued question about a service.
ScanItemPtr MakeServiceQueryItem(const ServiceRecord& service, const CloudRequestInfo& request);

// The question about a service that has just started and has no fresh verdict.
ScanItemPtr MakeDelayedServiceItem(const ServiceRecord& service, const Verdict& verdict);

}  // namespace kelozipto
