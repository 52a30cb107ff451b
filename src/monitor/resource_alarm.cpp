#include "monitor/resource_alarm.h"

#include <psapi.h>
#include <shlobj.h>

#include <algorithm>

#include "base/files.h"
#include "base/numbers.h"
#include "base/paths.h"

namespace kelozipto {
namespace {

constexpr DWORD kHighLoadPercent = 80;
constexpr auto kHighCpuDuration = 10s;
constexpr auto kCaptureInterval = 10min;
constexpr DWORD kLowestRecordedSystemPercent = 20;
constexpr DWORD kHighestBlamelessCpuPercent = 5;

constexpr std::uint64_t kLargeWorkingSet = 800 * kMiB;
constexpr std::uint64_t kLowestMemoryScore = 20;
constexpr std::uint64_t kHighestMemoryScore = 98;

// The program with the largest figure so far; the first wins a tie.
struct Heaviest {
  std::uint64_t figure = 0;
  std::wstring path;

  void Offer(std::uint64_t otherFigure, const std::wstring& otherPath) {
    if (otherFigure > figure) *this = {otherFigure, otherPath};
  }
};

PerfHistoryRecord EpisodeNow(DWORD systemFigure) {
  PerfHistoryRecord record;
  record.systemFigure = systemFigure;
  record.localTime = LocalFileTime();
  return record;
}

}  // namespace

std::uint64_t ReadWorkingSet(DWORD pid) {
  const UniqueHandle process{
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid)};
  PROCESS_MEMORY_COUNTERS memory{};
  if (!process || !GetProcessMemoryInfo(process.Get(), &memory, sizeof memory)) return 0;
  return memory.WorkingSetSize;
}

std::optional<DWORD> WorkingSetScore(std::uint64_t workingSet) {
  if (workingSet <= kLargeWorkingSet) return std::nullopt;
  const std::uint64_t excessPercent = (workingSet - kLargeWorkingSet) * 100 / kLargeWorkingSet;
  return static_cast<DWORD>(std::min(kLowestMemoryScore + excessPercent, kHighestMemoryScore));
}

void CResourceAlarm::Init() { Init(SuiteRoot()); }

void CResourceAlarm::Init(const std::wstring& suiteRoot) {
  enabled_ = !suiteRoot.empty() && FileExists(JoinPath(suiteRoot, L"netmon\\KeloPerfCenter.exe"));
  if (!enabled_) return;

  history_.Load(JoinPath(suiteRoot, L"netmon\\pfc_proc.dat"));
  ownFolders_ = {suiteRoot};
  if (const std::wstring appData = SpecialFolder(CSIDL_APPDATA); !appData.empty()) {
    ownFolders_.push_back(JoinPath(appData, L"Zodazuvo"));
  }
}

void CResourceAlarm::CheckCpu(DWORD load) {
  if (!enabled_) return;
  history_.RetrySave();
  if (const auto capture = std::exchange(capture_, std::nullopt)) CompleteCapture(*capture);

  const Tick now = Tick::Now();
  if (load < kHighLoadPercent) {
    highSince_.reset();
  } else if (!highSince_) {
    highSince_ = now;
  } else if (now - *highSince_ > kHighCpuDuration && now - lastCpuCapture_ > kCaptureInterval) {
    lastCpuCapture_ = now;
    capture_ = BeginCapture();
  }
}

void CResourceAlarm::Stop() {
  if (enabled_) history_.SaveBeforeStop();
}

void CResourceAlarm::CheckMemory(DWORD load) {
  if (!enabled_) return;

  const Tick now = Tick::Now();
  if (!lastMemoryCheck_) {
    lastMemoryCheck_ = now;
  } else if (now - *lastMemoryCheck_ > kCaptureInterval) {
    lastMemoryCheck_ = now;
    if (load >= kHighLoadPercent) CaptureMemory();
  }
}

std::optional<CResourceAlarm::Capture> CResourceAlarm::BeginCapture() const {
  const auto start = probes_.cpuTimes();
  if (!start) return std::nullopt;

  Capture capture{*start, {}};
  for (auto& [pid, path] : table_.GetProcessPathMap()) {
    UniqueHandle process{OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid)};
    const auto cpuTime = process ? GetProcessCpuTime(process.Get()) : std::nullopt;
    if (cpuTime) capture.samples.push_back({std::move(process), *cpuTime, std::move(path)});
  }
  return capture;
}

void CResourceAlarm::CompleteCapture(const Capture& capture) {
  const auto end = probes_.cpuTimes();
  const auto system = end ? SystemCpuPercent(capture.start, *end) : std::nullopt;
  if (!system || *system < kLowestRecordedSystemPercent) return;

  Heaviest busiest;
  for (const ProcessSample& sample : capture.samples) {
    const auto cpuTime = GetProcessCpuTime(sample.process.Get());
    if (!cpuTime) continue;
    busiest.Offer(CpuSharePercent(sample.cpuTime, *cpuTime, end->total - capture.start.total),
                  sample.path);
  }

  PerfHistoryRecord record = EpisodeNow(*system);
  if (busiest.figure > kHighestBlamelessCpuPercent && MayBlame(busiest.path)) {
    record.processFigure = std::min(static_cast<DWORD>(busiest.figure), *system);
    record.path = std::move(busiest.path);
  }
  history_.AddCpuRecord(std::move(record));
}

void CResourceAlarm::CaptureMemory() {
  const DWORD load = probes_.memoryLoad().percent;
  if (load < kHighLoadPercent) return;

  Heaviest largest;
  for (const auto& [pid, path] : table_.GetProcessPathMap()) {
    largest.Offer(probes_.workingSet(pid), path);
  }

  PerfHistoryRecord record = EpisodeNow(load);
  if (const auto score = WorkingSetScore(largest.figure); score && MayBlame(largest.path)) {
    record.processFigure = *score;
    record.workingSet = largest.figure;
    record.path = std::move(largest.path);
  }
  history_.AddMemRecord(std::move(record));
}

bool CResourceAlarm::MayBlame(const std::wstring& path) const {
  const auto holdsIt = [&](const std::wstring& folder) { return IsUnderFolder(path, folder); };
  return FileExists(path) && std::ranges::none_of(ownFolders_, holdsIt) &&
         !probes_.isSignedByMaker(path);
}

}  // namespace kelozipto
