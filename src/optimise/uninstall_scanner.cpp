#include "optimise/uninstall_scanner.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <ranges>
#include <variant>

#include "base/clock.h"
#include "base/shared_section.h"
#include "base/text.h"
#include "cloud/icon_service.h"
#include "cloud/scan_item.h"
#include "monitor/disk_io_monitor.h"
#include "monitor/load_watch.h"
#include "monitor/section_records.h"
#include "monitor/thread_service.h"
#include "optimise/group_table.h"
#include "optimise/process_scanner.h"
#include "optimise/residue_rating.h"
#include "optimise/service_enumerator.h"

namespace kelozipto {
namespace {

constexpr auto kSampleInterval = 1000ms;
constexpr auto kAnswerWait = 2000ms;  // From the start of the run.
constexpr int kUninstalledCategory = 1;

// Drops the number that `text` begins with. False when there is none, or it is too long.
bool SkipNumber(std::wstring_view& text, std::wstring_view digits, std::size_t maxLength) {
  const std::size_t length = std::min(text.find_first_not_of(digits), text.size());
  text.remove_prefix(length);
  return length > 0 && length <= maxLength;
}

bool Skip(std::wstring_view& text, wchar_t character) {
  const bool found = text.starts_with(character);
  if (found) text.remove_prefix(1);
  return found;
}

// For a process or a thread.
template <class Timed>
DWORD PercentBetween(const Timed& before, const Timed& after, std::uint64_t elapsed) {
  return CpuSharePercent(before.kernelTime + before.userTime, after.kernelTime + after.userTime,
                         elapsed);
}

const SystemProcess* FindSameProcess(const SystemProcessList& list, const GroupRecord& record) {
  const SystemProcess* process = list.Find(record.pid);
  return process && process->creationTime == record.creationTime ? process : nullptr;
}

// By lower-case service name.
std::map<std::wstring, DWORD> MeasureServiceThreads(const SystemProcess& before,
                                                    const SystemProcess& after,
                                                    std::uint64_t elapsed) {
  std::map<std::wstring, DWORD> shares;
  for (const SystemThread& thread : after.threads) {
    const auto earlier = std::ranges::find(before.threads, thread.id, &SystemThread::id);
    if (earlier == before.threads.end()) continue;
    const DWORD percent = PercentBetween(*earlier, thread, elapsed);
    if (percent == 0) continue;
    if (const auto owner = GetThreadServiceName(after.pid, thread.id)) {
      shares[ToLower(*owner)] += percent;
    }
  }
  return shares;
}

void AttributeCpu(GroupRecord& record, const SystemProcess& before, const SystemProcess& after,
                  std::uint64_t elapsed) {
  const DWORD percent = PercentBetween(before, after, elapsed);
  if (record.services.empty()) {
    record.process.cpu = percent;
    return;
  }

  std::map<std::wstring, DWORD> shares;
  if (record.services.size() > 1 && percent > 0) {
    shares = MeasureServiceThreads(before, after, elapsed);
  }
  const auto names = std::views::keys(record.services);
  const auto figures = SpreadCpuShares(percent, {names.begin(), names.end()}, shares);
  auto figure = figures.begin();
  for (auto& [name, service] : record.services) service.cpu = *figure++;
}

// Adds the item if it belongs to uninstalled software. `latest` is the group table's copy, which
// has the rule when the cloud gave it only during this scan.
template <class Item>
void AddIfResidue(Item item, const Item* latest, const Engine& engine,
                  std::vector<AnyItem>& residue) {
  if (!item.rule && latest && latest->rule) item.SetRuleRecord(latest->rule);
  const RuleRecord& rule = item.GetRuleRecord();
  if (rule.category != kUninstalledCategory) return;

  item.diskIo = engine.diskIoMonitor.GetProcessIoRate(item.pid);
  if (auto icon = engine.icons.GetIconPath(rule.softid); !icon.empty()) {
    item.iconPath = std::move(icon);
  }
  residue.emplace_back(std::move(item));
}

ResidueLevels LevelsOf(const CLoadWatch& settings) {
  return {.cpu = {settings.cpuMin, settings.cpuMed, settings.cpuMax},
          .diskIo = {settings.ioMin, settings.ioMed, settings.ioMax}};
}

}  // namespace

bool IsResultSectionName(std::wstring_view name) {
  if (!SkipNumber(name, L"0123456789abcdef", 8) || !Skip(name, L'(')) return false;
  Skip(name, L'-');
  return SkipNumber(name, L"0123456789", 10) && name == L")";
}

void CUninstallScaner::Run() {
  const Tick start = Tick::Now();
  const Sample first = SampleHosts();
  QueueBarrier();
  if (WaitForStop(kSampleInterval)) return;
  MeasureHosts(first);

  WaitForAny({StopEvent(), barrier_->Handle()}, kAnswerWait - start.Elapsed());
  if (StopRequested()) return;

  WriteResults(GroupResults(ListResidue(), LevelsOf(engine_.loadWatch)));
  requester_.Set();
}

CUninstallScaner::Sample CUninstallScaner::SampleHosts() {
  CloudRequestInfo request;
  SetCloudRequestParam(request, L"js.UNINSTALL", L"1");
  engine_.processScanner.ScanUninstallHostProcesses(candidates_, request);
  engine_.serviceEnumerator.ScanUninstallHostServices(candidates_, request);

  // Records taken from the group table bring the figures of earlier scans along.
  for (auto& [pid, record] : candidates_) {
    record.process.cpu = 0;
    for (auto& [name, service] : record.services) service.cpu = 0;
  }
  return Sample{};
}

void CUninstallScaner::QueueBarrier() {
  // The item may outlive this task, so it shares the event. A second handle of it would make the
  // event look like a requester's, which another process holds too: anyone could then have it set
  // and closed by naming its number in a request.
  engine_.workQueue.QueueUninstallItem(std::make_unique<CEmptyScanItem>(barrier_));
}

void CUninstallScaner::MeasureHosts(const Sample& first) {
  const Sample second;
  if (!first.system || !first.processes || !second.system || !second.processes) return;
  if (second.system->total <= first.system->total) return;
  const std::uint64_t elapsed = second.system->total - first.system->total;

  for (auto& [pid, record] : candidates_) {
    const SystemProcess* before = FindSameProcess(*first.processes, record);
    const SystemProcess* after = FindSameProcess(*second.processes, record);
    if (before && after) AttributeCpu(record, *before, *after, elapsed);
  }
}

std::vector<AnyItem> CUninstallScaner::ListResidue() const {
  std::vector<AnyItem> residue;
  for (const auto& [pid, record] : candidates_) {
    const GroupRecord latest =
        engine_.groupTable.GetGroupRecord(record.Identity()).value_or(GroupRecord{});
    if (const COptmProcess* program = GetGroupRecordProcess(record)) {
      AddIfResidue(*program, GetGroupRecordProcess(latest), engine_, residue);
    }
    for (const auto& [name, service] : record.services) {
      AddIfResidue(service, GetGroupRecordService(latest, name), engine_, residue);
    }
  }
  return residue;
}

void CUninstallScaner::WriteResults(const std::vector<AnyItem>& results) const {
  if (results.empty() || !IsResultSectionName(sectionName_)) return;
  const auto section = SharedSection::Open(sectionName_, FILE_MAP_WRITE);
  if (!section) return;

  SectionWriter writer{section->View()};
  for (const AnyItem& result : results) {
    std::visit([&](const auto& item) { writer.Append(MakeResidueRecord(item)); }, result);
  }
}

}  // namespace kelozipto
