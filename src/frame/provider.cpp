#include "frame/provider.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <utility>
#include <variant>

#include "base/fault_guard.h"
#include "base/process.h"
#include "base/shared_section.h"
#include "base/text.h"
#include "cloud/exe_event_settings.h"
#include "frame/copy_data.h"
#include "frame/manager.h"
#include "monitor/perf_data.h"
#include "monitor/section_records.h"
#include "optimise/group_rule.h"
#include "optimise/item_records.h"
#include "optimise/uninstall_scanner.h"
#include "optimise/white_lists.h"

namespace kelozipto {
namespace {

constexpr std::size_t kCommandNameLength = std::size(PerfItemCommandBlock{}.serviceName) - 1;

template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
// Spelled out for the compilers that do not yet deduce an aggregate's arguments by themselves.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Hands `write` the bytes of one of this process's sections, unless it cannot be mapped.
template <class Write>
void WriteSection(const ProviderSection& section, Write write) {
  const auto mapped = SharedSection::Open(section.NameFor(GetCurrentProcessId()), FILE_MAP_WRITE);
  if (!mapped) return;
  const auto view = mapped->View();
  write(view.first(std::min<std::size_t>(view.size(), section.size)));
}

void PublishPerfHeader(HWND window, const LoadSnapshot& load) {
  const PerfCnHeader header{.size = sizeof header,
                            .window = window,
                            .score = load.published.score,
                            .level = load.published.level,
                            .smartMode = load.smartMode};
  // A view is at least a page long.
  WriteSection(kHeaderSection, [&](std::span<std::uint8_t> view) {
    RunGuarded([&] { std::ranges::copy(AsBytes(header), view.begin()); });
  });
}

void PublishPerfContent(const std::vector<COptmProcess>& programs,
                        const std::vector<COptmService>& services, const CGroupInfoMap& groups) {
  WriteSection(kContentSection, [&](std::span<std::uint8_t> view) {
    SectionWriter writer{view};
    const auto append = [&](const auto& item) {
      return writer.Append(MakeScanRecord(item, ApplyGroupRule(item, groups)));
    };
    std::ranges::for_each(programs, append);
    std::ranges::for_each(services, append);
  });
}

PerfDataSummaryHeader Summarise(const PerfDataKind& kind, const MinuteRecords& records) {
  PerfDataSummaryHeader summary{.size = sizeof summary, .type = kind.summaryType};
  if (records.empty()) return summary;
  const PerfDataItemRecord& newest = records.back();
  const bool isResource = kind.recordType == PerfDataType::kResource;
  summary.value1 = isResource ? newest.resource.score : newest.network.traffic;
  summary.value2 = isResource ? newest.resource.level : newest.network.reserved;
  return summary;
}

void PublishHistory(const PerfDataKind& kind, const MinuteRecords& records) {
  WriteSection(kind.section, [&](std::span<std::uint8_t> view) {
    SectionWriter writer{view};
    writer.Append(Summarise(kind, records));
    for (const PerfDataItemRecord& record : records) writer.Append(record);
  });
}

// One write serves all who wait. Their later messages then find nobody, and must not write again
// while the others read.
template <class Publish>
void Serve(Requesters& queue, Publish publish) {
  Requesters waiting = std::exchange(queue, {});
  if (waiting.empty()) return;
  publish();
  for (RequesterEvent& requester : waiting) requester.Set();
}

// A command has room for only the beginning of a long name. Null when that fits several services.
const COptmService* FindCommandedService(const GroupRecord& record, const std::wstring& name) {
  const COptmService* found = nullptr;
  for (const auto& [fullName, service] : record.services) {
    if (fullName.substr(0, kCommandNameLength) != name) continue;
    if (found) return nullptr;
    found = &service;
  }
  return found;
}

}  // namespace

void CZiptoManager::CreateSections() {
  for (const auto& section : {kHeaderSection, kContentSection, kResDataSection, kNetDataSection}) {
    const std::wstring name = section.NameFor(GetCurrentProcessId());
    provider_.sections.emplace_back(CreateFileMappingW(
        INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, section.size, name.c_str()));
  }
  PublishPerfHeader(Window(), load_.Snapshot());
}

void CZiptoManager::OnCopyData(const COPYDATASTRUCT& data) {
  const ByteView bytes{static_cast<const std::uint8_t*>(data.lpData),
                       data.lpData ? data.cbData : 0};
  auto request = ParseCopyData(data.dwData, bytes);
  if (!request) return;

  // The sender is blocked, so whatever takes time is left to a later message.
  std::visit(Overloaded{
                 [this](DataRequest& wanted) {
                   // A number that names no requester's event gets no answer at all.
                   RequesterEvent requester{wanted.event};
                   if (!requester.IsTaken()) return;
                   QueueDataRequest(wanted.code, std::move(requester),
                                    std::move(wanted.sectionName));
                 },
                 [this](ItemCommand& command) {
                   if (provider_.itemCommands.size() >= Provider::kMaxItemCommands) return;
                   provider_.itemCommands.push_back(std::move(command));
                   // Left in the queue without its message, it would be carried out with the next
                   // one, however late.
                   if (!Post(ManagerMessage::kItemOptimizeRequest, 0, 0, WhenRefused::kRetry)) {
                     provider_.itemCommands.pop_back();
                   }
                 },
                 [this](BundleEventBlock& event) {
                   if (provider_.bundleEventsPosted >= Provider::kMaxBundleEvents) return;
                   if (Post(ManagerMessage::kCopyDataCommand, BlockIn::kLParam,
                            std::make_unique<BundleEventBlock>(event), WhenRefused::kRetry)) {
                     ++provider_.bundleEventsPosted;
                   }
                 },
                 [this](ResidualCheckRequest& check) {
                   OnResidualCheckRequest(check.pid, std::move(check.imagePath));
                 },
                 [](WhiteProgramRecord& record) { CWhiteProgramList::GetInstance().Add(record); },
                 [](ReloadExeEventsRequest) { CExeEventSettings::Instance().Load(); },
             },
             *request);
}

void CZiptoManager::QueueDataRequest(CopyDataCode code, RequesterEvent requester,
                                     std::wstring sectionName) {
  const auto enqueue = [&](Requesters& queue, ManagerMessage message) {
    if (queue.size() < Provider::kMaxRequesters && Post(message, 0, 0, WhenRefused::kRetry)) {
      queue.push_back(std::move(requester));
    }
  };
  switch (code) {
    case CopyDataCode::kScan: return enqueue(provider_.scanRequests, ManagerMessage::kScanRequest);
    case CopyDataCode::kResData:
      return enqueue(provider_.resourceRequests, ManagerMessage::kResDataRequest);
    case CopyDataCode::kNetData:
      return enqueue(provider_.networkRequests, ManagerMessage::kNetDataRequest);
    default:
      // The scan holds a share until it is deleted, on whichever thread that is.
      if (provider_.uninstallScans.use_count() > Provider::kMaxUninstallScans) return;
      tasks_.PostTask(std::make_unique<CUninstallScaner>(
          engine_, std::move(requester), std::move(sectionName), provider_.uninstallScans));
  }
}

void CZiptoManager::OnCopyDataCommand(const BundleEventBlock& event) {
  if (provider_.bundleEventsPosted > 0) --provider_.bundleEventsPosted;
  if (event.kind == BundleEventKind::kInstalledAlong) {
    bundleLog_.Update(ParseInt64(FieldText(event.recordId)));
  }
}

void CZiptoManager::OnScanRequest() {
  Serve(provider_.scanRequests, [this] {
    CGroupInfoMap groups;
    const ScanOptions options{.gameMode = gameMode_.IsOn(), .keepAll = true, .groups = &groups};
    const auto programs = processScanner_.ScanProcesses(options);
    const auto services = serviceEnumerator_.ScanServices(options);
    PublishPerfHeader(Window(), load_.Snapshot());
    PublishPerfContent(programs, services, groups);
  });
}

void CZiptoManager::OnResDataRequest() {
  Serve(provider_.resourceRequests,
        [this] { PublishHistory(kResourceData, provider_.resourceRecords); });
}

void CZiptoManager::OnNetDataRequest() {
  Serve(provider_.networkRequests,
        [this] { PublishHistory(kNetworkData, provider_.networkRecords); });
}

void CZiptoManager::OnItemOptimizeRequest() {
  for (const ItemCommand& command : std::exchange(provider_.itemCommands, {})) {
    const auto record = FindLiveRecord(command.pid);
    if (!record) continue;
    if (command.serviceName.empty()) {
      if (const auto* program = GetGroupRecordProcess(*record)) OptimizeProcessItem(*program);
    } else if (const auto* service = FindCommandedService(*record, command.serviceName)) {
      OptimizeServiceItem(*service);
    }
  }
}

std::optional<GroupRecord> CZiptoManager::FindLiveRecord(DWORD pid) const {
  auto record = groupTable_.GetGroupRecord(pid);
  if (record && !IsSameProcess(record->Identity())) record.reset();
  return record;
}

}  // namespace kelozipto
