#include "cloud/unknown_items.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

#include "base/text.h"
#include "cloud/cloud_white_list.h"
#include "cloud/query_service.h"
#include "cloud/scan_item.h"
#include "monitor/process_sampler.h"

namespace kelozipto {
namespace {

constexpr std::size_t kMaxReportsOfAKind = 6;
constexpr std::size_t kMaxServiceTextLength = 20;

// Windows lets nobody read the image path of these.
constexpr const wchar_t* kPathlessProcesses[] = {L"Registry", L"Memory Compression",
                                                 L"audiodg.exe"};

template <class Record>
void AppendWhileRoom(std::vector<Record>& queue, const Record& record) {
  if (queue.size() < kMaxReportsOfAKind) queue.push_back(record);
}

std::unique_ptr<CProcessScanItem> MakeUnknownItem(DWORD pid, std::wstring_view reason) {
  auto item = std::make_unique<CProcessScanItem>(pid);
  item->SetValue(L"js.NPATH", L"1");
  item->SetValue(L"js.NREASON", reason);
  item->SetModuleVersion();
  return item;
}

ScanItemPtr Describe(const ProcessEventRecord& event) {
  auto item = MakeUnknownItem(event.pid, L"AdCallback");
  item->SetCommandLine(event.commandLine);
  return item;
}

ScanItemPtr Describe(const ServiceRecord& service) {
  auto item = MakeUnknownItem(service.pid, L"EnumService");
  item->SetValue(L"js.sNAME", service.name);
  item->SetValue(L"js.SDES", service.description.substr(0, kMaxServiceTextLength));
  item->SetValue(L"js.SDSP", service.displayName.substr(0, kMaxServiceTextLength));
  return item;
}

ScanItemPtr Describe(const ProcessInfo& process) {
  auto item = MakeUnknownItem(process.pid, L"NtQuery");
  item->SetValue(L"js.NAME", process.name.empty() ? L"None" : process.name);
  return item;
}

}  // namespace

void UnknownItems::QueueUnknownProcess(const ProcessInfo& process) {
  const auto isNamed = [&](const wchar_t* name) { return EqualsNoCase(process.name, name); };
  if (process.pid < kHighestSystemPid || std::ranges::any_of(kPathlessProcesses, isNamed)) return;
  if (whiteList_.IsProcessWhite(process.name) || !ProcessExists(process.pid)) return;
  AppendWhileRoom(queues_.Lock()->processes, process);
}

void UnknownItems::QueueUnknownService(const ServiceRecord& service) {
  if (!whiteList_.IsServiceWhite(service.name)) AppendWhileRoom(queues_.Lock()->services, service);
}

void UnknownItems::QueueUnknownAdCallback(const ProcessEventRecord& event) {
  AppendWhileRoom(queues_.Lock()->events, event);
}

void UnknownItems::ReportUnknownItems() {
  const auto [events, services, processes] = std::exchange(*queues_.Lock(), {});
  if (events.empty() && services.empty() && processes.empty()) return;
  for (const ProcessEventRecord& event : events) queryService_.QueueScanItem(Describe(event));
  for (const ServiceRecord& service : services) queryService_.QueueScanItem(Describe(service));
  for (const ProcessInfo& process : processes) queryService_.QueueScanItem(Describe(process));
  queryService_.Wake();
}

}  // namespace kelozipto
