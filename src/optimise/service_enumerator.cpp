#include "optimise/service_enumerator.h"

#include <iterator>
#include <optional>
#include <span>
#include <utility>

#include "base/bytes.h"
#include "base/process.h"
#include "cloud/query_service.h"
#include "cloud/unknown_items.h"
#include "cloud/verdict_cache.h"
#include "monitor/process_image.h"
#include "monitor/process_memory.h"
#include "optimise/group_table.h"
#include "optimise/item_rating.h"
#include "optimise/service_config.h"
#include "suite/net_flux.h"

namespace kelozipto {
namespace {

constexpr DWORD kManagerAccess =
    SC_MANAGER_ALL_ACCESS | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE;
// Within what every Windows takes in one call, and more than most machines need.
constexpr DWORD kListBytes = 60'000;

constexpr QueryOrigin kScanOrigin{L"getservice2", L"GetServices"};
constexpr QueryOrigin kGroupScanOrigin{L"getservicegroup2", L"getservicegroup"};

struct RunningService {
  std::wstring name;
  DWORD pid = 0;
};

std::wstring LocalComputerName() {
  wchar_t name[MAX_PATH] = {};
  DWORD length = std::size(name);
  return GetComputerNameW(name, &length) ? name : L"localhost";
}

// In the manager's order, without those that have no process.
std::vector<RunningService> ListRunningServices(SC_HANDLE manager) {
  std::vector<RunningService> services;
  Bytes buffer(kListBytes);
  DWORD resumeAt = 0;
  for (bool more = manager != nullptr; more;) {
    DWORD needed = 0;
    DWORD count = 0;
    const bool done =
        EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_ACTIVE,
                              buffer.data(), buffer.size(), &needed, &count, &resumeAt, nullptr);
    if (!done && GetLastError() != ERROR_MORE_DATA) break;

    const auto entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    for (const auto& entry : std::span{entries, count}) {
      const DWORD pid = entry.ServiceStatusProcess.dwProcessId;
      if (pid != 0) services.push_back({entry.lpServiceName, pid});
    }
    const bool needsRoom = !done && count == 0 && needed > buffer.size();
    if (needsRoom) buffer.resize(needed);
    more = !done && (count != 0 || needsRoom);
  }
  return services;
}

COptmService MakeItem(const ServiceRecord& service, const ProcessIdentity& host, RulePtr rule) {
  COptmService item;
  item.pid = host.pid;
  item.creationTime = host.creationTime;
  item.name = item.serviceName = item.description = service.name;
  item.path = service.imagePath;
  item.SetRuleRecord(std::move(rule));
  return item;
}

// One pass over the running services.
class ServiceScan {
 public:
  ServiceScan(const Engine& engine, CServiceEnumerator& enumerator, ScanPlan plan)
      : engine_(engine), enumerator_(enumerator), plan_(plan) {}

  std::vector<COptmService> Run() {
    // All at once: a host may end during the scan, even by its doing, and pass its id on.
    std::map<std::wstring, ProcessIdentity> hosts;
    for (const auto& [name, pid] : enumerator_.GetRunningServicePids()) {
      hosts.emplace(name, IdentifyProcess(pid));
    }
    std::vector<COptmService> items;
    for (const auto& [name, host] : hosts) {
      if (auto item = ScanService(name, host)) items.push_back(*std::move(item));
    }
    engine_.queries.Wake();
    return items;
  }

 private:
  std::optional<COptmService> ScanService(const std::wstring& name, const ProcessIdentity& host) {
    GroupRecord record = RecordOf(host);
    ServiceRecord service{.name = name, .pid = host.pid};
    const RulePtr rule = FindRule(record, service);
    if (!rule || !plan_.Takes(*rule)) return std::nullopt;

    COptmService item = MakeItem(service, host, rule);
    item.hostPath = record.imagePath;
    const ProcessInfo subject{
        .pid = host.pid, .name = name, .path = service.imagePath, .memory = MemoryOf(host.pid)};
    if (!RateItem(engine_, plan_, {subject, record, name, EvaluateServiceRules}, item)) {
      return std::nullopt;
    }
    if (const bool hostRuns = host.creationTime != 0; hostRuns) {
      SetGroupRecordService(record, item);
      engine_.groupTable.EvaluateProcess(record);
    }
    item.checked = item.level >= kLevelPreselected;
    return item;
  }

  GroupRecord RecordOf(const ProcessIdentity& host) const {
    if (auto known = engine_.groupTable.GetGroupRecord(host)) return *std::move(known);
    return {.pid = host.pid,
            .creationTime = host.creationTime,
            .imagePath = GetProcessImagePath(host.pid)};
  }

  // Completes `service`. Its configuration is read only for the verdict cache or the cloud.
  RulePtr FindRule(const GroupRecord& record, ServiceRecord& service) const {
    const COptmService* held = GetGroupRecordService(record, service.name);
    if (held) service.imagePath = held->path;

    bool filled = false;
    const auto fullRecord = [&]() -> const ServiceRecord& {
      if (!std::exchange(filled, true)) service = enumerator_.FillServiceRecord(service.name);
      return service;
    };
    return FindRuleOrAsk(
        engine_, held, plan_.origin,
        [&] { return engine_.verdicts.LookupServiceVerdict(fullRecord()); },
        [&](const CloudRequestInfo& request) {
          engine_.workQueue.QueueServiceCloudQuery(fullRecord(), request);
        });
  }

  DWORD MemoryOf(DWORD pid) {
    if (!plan_.options.withMemory || IsSystemPid(pid)) return 0;
    if (!sizes_) sizes_.emplace();
    return sizes_->GetPrivateWorkingSet(pid);
  }

  const Engine& engine_;
  CServiceEnumerator& enumerator_;
  const ScanPlan plan_;
  std::optional<CProcessMemoryInfo> sizes_;
};

// Gives the service's item, and stores it in its host's entry where `records` has that very
// process.
COptmService AttachToHost(GroupRecords& records, const ServiceRecord& service, RulePtr rule) {
  COptmService item = MakeItem(service, IdentifyProcess(service.pid), std::move(rule));
  const auto host = records.find(service.pid);
  if (item.creationTime != 0 && host != records.end() &&
      host->second.Identity() == item.Identity()) {
    SetGroupRecordService(host->second, item);
  }
  return item;
}

}  // namespace

std::vector<COptmService> CServiceEnumerator::ScanServices(const ScanOptions& options) {
  engine_.traffic.IsDriverRunning(/*force=*/true);
  return ServiceScan{engine_, *this, {options, kScanOrigin}}.Run();
}

std::vector<COptmService> CServiceEnumerator::ScanGroupServices(const std::wstring& groupName,
                                                                CGroupInfoMap* groups) {
  ScanPlan plan = ScanPlan::ForGroup(groupName, groups, kGroupScanOrigin);
  plan.options.withMemory = false;
  return ServiceScan{engine_, *this, plan}.Run();
}

void CServiceEnumerator::UpdateHostServices(GroupRecords& records,
                                            const CloudRequestInfo& request) {
  const bool asksAlways = request.kind == CloudRequestInfo::Kind::kAlways;
  CloudRequestInfo question = request;
  SetOnceParam(question);
  for (const auto& [name, pid] : GetRunningServicePids()) {
    const ServiceRecord service = FillServiceRecord(name);
    if (service.imagePath.empty()) engine_.unknownItems.QueueUnknownService(service);

    const Verdict verdict = engine_.verdicts.LookupServiceVerdict(service);
    if (verdict.needsRefresh && (asksAlways || !engine_.verdicts.IsKnownKey(service.imagePath))) {
      SetVerdictParams(question, L"updatehostproc", verdict);
      engine_.workQueue.QueueServiceCloudQuery(service, question);
    }
    AttachToHost(records, service, verdict.rule);
  }
}

void CServiceEnumerator::ScanUninstallHostServices(GroupRecords& records,
                                                   const CloudRequestInfo& request) {
  CloudRequestInfo question = request;
  for (const auto& [name, pid] : GetRunningServicePids()) {
    const ServiceRecord service = FillServiceRecord(name);
    const Verdict verdict = engine_.verdicts.LookupServiceVerdict(service);
    SetVerdictParams(question, L"getuninstallhostproc2", verdict);
    engine_.workQueue.QueueServiceCloudQuery(service, question);

    const COptmService item = AttachToHost(records, service, verdict.rule);
    if (item.creationTime == 0) continue;
    if (auto record = engine_.groupTable.GetGroupRecord(item.Identity())) {
      SetGroupRecordService(*record, item);
      engine_.groupTable.EvaluateProcess(*record);
    }
  }
}

std::map<std::wstring, DWORD> CServiceEnumerator::GetRunningServicePids() {
  std::map<std::wstring, DWORD> pids;
  for (RunningService& service : ListRunningServices(OpenServiceManager())) {
    pids.emplace(std::move(service.name), service.pid);
  }
  return pids;
}

std::vector<std::wstring> CServiceEnumerator::GetServicesOfPid(DWORD pid) {
  std::vector<std::wstring> names;
  for (RunningService& service : ListRunningServices(OpenServiceManager())) {
    if (service.pid == pid) names.push_back(std::move(service.name));
  }
  return names;
}

DWORD CServiceEnumerator::GetServicePid(const std::wstring& name) {
  const SC_HANDLE manager = OpenServiceManager();
  return manager ? ReadServiceStatus(manager, name).dwProcessId : 0;
}

ServiceRecord CServiceEnumerator::FillServiceRecord(const std::wstring& name) {
  const SC_HANDLE manager = OpenServiceManager();
  const auto config = manager ? ReadServiceConfig(manager, name) : std::nullopt;
  return config ? MakeServiceRecord(*config) : ServiceRecord{.name = name};
}

SC_HANDLE CServiceEnumerator::OpenServiceManager() {
  const auto manager = manager_.Lock();
  if (!*manager) {
    manager->Reset(OpenSCManagerW(LocalComputerName().c_str(), nullptr, kManagerAccess));
  }
  return manager->Get();
}

std::vector<ServiceRecord> CollectProcessServices(CServiceEnumerator& enumerator, DWORD pid) {
  std::vector<ServiceRecord> services;
  for (const std::wstring& name : enumerator.GetServicesOfPid(pid)) {
    services.push_back(enumerator.FillServiceRecord(name));
  }
  return services;
}

}  // namespace kelozipto
