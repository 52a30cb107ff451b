#include "frame/host_data.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "base/no_throw.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "frame/manager.h"
#include "optimise/group_rule.h"

namespace kelozipto {
namespace {

template <class Listing>
Listing MakeListing(const OptmItemData& item, std::wstring_view name, const GroupedView& view) {
  Listing listing;
  listing.checked = view.checked;
  listing.reason = view.reason;
  CopyToField(listing.name, name);
  CopyToField(listing.path, item.path);
  CopyToField(listing.description, item.description);
  listing.memory = item.memory;
  if (!item.groupName.empty() && item.GetRuleRecord().groupselfshow == 0) {
    CopyToField(listing.Extension().groupName, item.groupName);
  }
  return listing;
}

// The figure behind the item's own reason; 0 when that reason has none.
DWORD FigureOfReason(const COptmProcess& item) {
  if (item.reason == Reason::kSlowResponse) return item.GetResponseTime();
  return item.reason == Reason::kHighTraffic ? item.GetNetTraffic() : 0;
}

bool IsStillHidden(const COptmService& item, std::map<std::wstring, Tick>& handedOver) {
  if (!item.GetRuleRecord().hide15min) return false;
  const auto found = handedOver.find(item.serviceName);
  if (found == handedOver.end()) return false;
  if (found->second.Elapsed() <= OptimisationRun::kHiddenAfterStop) return true;
  handedOver.erase(found);
  return false;
}

bool CountsWhateverTheUserChose(Reason reason) {
  return reason == Reason::kHung || reason == Reason::kHighCpu || reason == Reason::kHighDiskIo;
}

template <class Item, class Predicate>
std::optional<Item> FindCopy(const Guarded<std::vector<Item>>& guarded, Predicate matches) {
  const auto items = guarded.Lock();
  const auto found = std::ranges::find_if(*items, matches);
  return found == items->end() ? std::nullopt : std::optional{*found};
}

void PostReply(ReplyTarget target, AllDataReply reply, LPARAM lParam = 0) {
  if (!target.window) return;
  PostMessageW(target.window, target.message, static_cast<WPARAM>(reply), lParam);
}

}  // namespace

ProgramListing MakeProgramListing(const COptmProcess& item, const GroupedView& view) {
  auto listing = MakeListing<ProgramListing>(item, item.name, view);
  listing.flags = item.flags;
  listing.pid = item.pid;
  const DWORD figure = FigureOfReason(item);
  if (figure != 0 && view.reason == item.reason) listing.Extension().value = figure;
  return listing;
}

ServiceListing MakeServiceListing(const COptmService& item, const GroupedView& view) {
  return MakeListing<ServiceListing>(item, item.serviceName, view);
}

SimulationResult SimulateClosing(std::span<const COptmProcess> programs,
                                 std::span<const COptmService> services,
                                 const UserChoices& choices) {
  SimulationResult result{};
  for (const COptmProcess& program : programs) {
    if (program.checked == 0) continue;
    if (choices.IsUnchecked(program.name) && !CountsWhateverTheUserChose(program.reason)) continue;
    ++result.programCount;
    result.memory += program.memory;
  }
  for (const COptmService& service : services) {
    if (service.checked == 0 || choices.IsUnchecked(service.serviceName)) continue;
    ++result.serviceCount;
    result.memory += service.memory;
  }
  return result;
}

void CZiptoManager::AnswerAbandonedScan(WPARAM, LPARAM request) {
  if (const auto taken = TakeBlock<AllDataRequest>(request)) {
    PostReply(taken->target, AllDataReply::kFinished);
  }
}

void CZiptoManager::OnGetAllData(const AllDataRequest& request) {
  // One taken just before the stop's turn is not worth a scan.
  if (stopping_) return PostReply(request.target, AllDataReply::kFinished);

  hostData_.groups.Clear();
  if (load_.Snapshot().highCpuAnswer) PostReply(request.target, AllDataReply::kCpuBusy, 1);
  hostData_.ForgetScannedItems();

  // Both scans come first, because a group may have members of either kind.
  const ScanOptions options{.gameMode = request.gameMode, .groups = &hostData_.groups};
  std::vector<COptmProcess> processes;
  std::vector<COptmService> services;
  if (request.options & kCollectPrograms) processes = processScanner_.ScanProcesses(options);
  if (request.options & kCollectServices) services = serviceEnumerator_.ScanServices(options);

  AllDataPtr block =
      MakeAllDataBlock(ListPrograms(std::move(processes)), ListServices(std::move(services)));
  block->fromScan = TRUE;
  PostBlock(request.target.window, request.target.message, BlockIn::kLParam, std::move(block),
            static_cast<WPARAM>(AllDataReply::kData));
  PostReply(request.target, AllDataReply::kFinished);
}

std::vector<ProgramListing> CZiptoManager::ListPrograms(std::vector<COptmProcess> items) {
  const bool setsAsideWin10Soft = promptSupport_.actions && IsWin10();
  std::vector<COptmProcess> shown;
  std::vector<ProgramListing> listings;
  std::vector<ProgramListing> win10Soft;
  for (COptmProcess& item : items) {
    const GroupedView view = ApplyGroupRule(item, hostData_.groups);
    if (view.hidden) continue;
    const bool setAside =
        setsAsideWin10Soft && item.GetRuleRecord().win10soft && item.groupName.empty();
    (setAside ? win10Soft : listings).push_back(MakeProgramListing(item, view));
    shown.push_back(std::move(item));
  }
  *hostData_.scannedProcesses.Lock() = std::move(shown);
  *hostData_.win10Soft.Lock() = std::move(win10Soft);
  return listings;
}

std::vector<ServiceListing> CZiptoManager::ListServices(std::vector<COptmService> items) {
  std::vector<COptmService> shown;
  std::vector<ServiceListing> listings;
  for (COptmService& item : items) {
    if (IsStillHidden(item, run_.servicesHandedOver)) continue;
    const GroupedView view = ApplyGroupRule(item, hostData_.groups);
    if (view.hidden) continue;
    listings.push_back(MakeServiceListing(item, view));
    shown.push_back(std::move(item));
  }
  *hostData_.scannedServices.Lock() = std::move(shown);
  return listings;
}

void CZiptoManager::OnUnregistInfoWnd() {
  hostData_.infoWindowRegistered = false;
  hostData_.ForgetScannedItems();
}

// As when there was no memory for the result.
void CZiptoManager::AnswerAbandonedSimulation(WPARAM window, LPARAM message) {
  const ReplyTarget target{reinterpret_cast<HWND>(window), static_cast<UINT>(message)};
  if (target.window) PostMessageW(target.window, target.message, 0, 0);
}

void CZiptoManager::OnFastOptmSimulate(ReplyTarget target) {
  auto result = NoThrow(nullptr, [&] { return std::make_unique<SimulationResult>(Simulate()); });
  // Before the answer, upon which the host may start the real thing.
  EndOperation();
  PostBlock(target.window, target.message, BlockIn::kLParam, std::move(result));
}

SimulationResult CZiptoManager::Simulate() {
  if (load_.Snapshot().highCpu || run_.IsActive()) return {};
  userChoices_.LoadUserCheckMap();
  const auto programs = processScanner_.ScanProcesses({.withDescription = false});
  const auto services = serviceEnumerator_.ScanServices({});
  return SimulateClosing(programs, services, userChoices_);
}

bool CZiptoManager::IsInfoWindowRegistered() const { return hostData_.infoWindowRegistered; }

std::optional<COptmProcess> CZiptoManager::FindScannedProcess(DWORD pid) const {
  return FindCopy(hostData_.scannedProcesses,
                  [&](const COptmProcess& item) { return item.pid == pid; });
}

std::optional<COptmService> CZiptoManager::FindScannedService(const std::wstring& name) const {
  return FindCopy(hostData_.scannedServices,
                  [&](const COptmService& item) { return EqualsNoCase(item.serviceName, name); });
}

IOptmItem* CZiptoManager::GetOptmProcess(DWORD pid) {
  std::optional<COptmProcess> item = FindScannedProcess(pid);
  return item ? new COptmProcess{std::move(*item)} : nullptr;
}

IOptmItem* CZiptoManager::GetOptmService(const std::wstring& serviceName) {
  std::optional<COptmService> item = FindScannedService(serviceName);
  if (!item) return nullptr;
  item->stopper = &serviceStopper_;
  return new COptmService{std::move(*item)};
}

IGroupInfo* CZiptoManager::GetGroupInterface(const std::wstring& groupName) const {
  return hostData_.groups.FindGroup(groupName).release();
}

bool CZiptoManager::QueryGroupInfo(const std::wstring& groupName, GroupInfoBlock& info) const {
  const GroupRef group = hostData_.groups.FindGroup(groupName);
  if (!group) return false;
  info.highSort = group->IsHighSortGroup();
  CopyToField(info.name, group->GetName());
  CopyToField(info.displayName, group->GetName());
  CopyToField(info.path, group->GetPath());
  return true;
}

AllDataBlock* CZiptoManager::GetWin10Soft() const {
  return MakeAllDataBlock(*hostData_.win10Soft.Lock(), {}).release();
}

}  // namespace kelozipto
