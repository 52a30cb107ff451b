#include "cloud/perf_config.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/clock.h"
#include "base/files.h"
#include "base/random.h"
#include "base/registry.h"
#include "base/settings.h"
#include "base/system_facts.h"
#include "cloud/config_document.h"
#include "cloud/http_request.h"

namespace kelozipto {
namespace {

template <class T>
void SetIfGiven(std::atomic<T>& target, const std::optional<T>& value) {
  if (value) target = *value;
}

void StoreValue(const wchar_t* name, DWORD value) {
  RegistryKey::Create(HKEY_LOCAL_MACHINE, kNetmonKey).WriteDword(name, value);
}

// The registry remembers the version, so that a restart does not repeat the action.
void OncePerVersion(const wchar_t* valueName, DWORD version, const std::function<void()>& action) {
  if (version == 0) return;
  if (RegistryKey::Open(HKEY_LOCAL_MACHINE, kNetmonKey).ReadDword(valueName) == version) return;
  action();
  StoreValue(valueName, version);
}

constexpr wchar_t kPurgeVersion[] = L"scfgversion";
constexpr wchar_t kPurgeTime[] = L"scfgtime";
// The version whose purge that time dates: a library that stores no time may have stored a later
// version meanwhile.
constexpr wchar_t kPurgeTimeVersion[] = L"scfgtimeversion";

// The first host to get a new version purges and stores it, and no host purges for it in full
// again. Yet each that runs meanwhile still holds what it read before that host saved, and would
// save it back: so each, once, purges what it had stored by the time of the first host's purge.
void ApplyJsCache(const PerfConfig::JsCache& section, CCloudVerdictCache& verdicts) {
  if (section.limits) verdicts.SetGlobalLimits(*section.limits);
  if (section.version == 0) return;
  const bool isNewHere = verdicts.NotePurgeVersion(section.version);
  const RegistryKey stored = RegistryKey::Open(HKEY_LOCAL_MACHINE, kNetmonKey);
  if (stored.ReadDword(kPurgeVersion) != section.version) {
    const std::int64_t purgeTime = UnixTime();
    verdicts.PurgeByPath(section.purgedPaths);
    // Before the version, so that a host that finds the version also finds its time.
    const RegistryKey written = RegistryKey::Create(HKEY_LOCAL_MACHINE, kNetmonKey);
    written.WriteQword(kPurgeTime, static_cast<std::uint64_t>(purgeTime));
    written.WriteDword(kPurgeTimeVersion, section.version);
    written.WriteDword(kPurgeVersion, section.version);
    return;
  }
  // An older library stores no time, and then there is nothing to go by.
  const auto purgeTime = stored.ReadQword(kPurgeTime);
  if (isNewHere && purgeTime && stored.ReadDword(kPurgeTimeVersion) == section.version) {
    verdicts.PurgeByPath(section.purgedPaths, static_cast<std::int64_t>(*purgeTime));
  }
}

void ApplyReportLog(const PerfConfig::ReportLog& section, CProcCpuMonitor& cpuMonitor,
                    IEngineSettings& engine) {
  SetIfGiven(cpuMonitor.samplingEnabled, section.cpuSampling);
  WeakRandom random{static_cast<std::uint32_t>(UnixTime())};
  if (!section.Samples(random.Next(), IsLowConfigCached())) return;
  cpuMonitor.cpuThreshold = section.minCpu;
  if (section.mulprocLimit) engine.SetMulprocLimit(*section.mulprocLimit);
}

void ApplySlowWnd(const PerfConfig::SlowWnd& section, CLoadWatch& loadWatch,
                  CWndResponseManager& windowResponse) {
  SetIfGiven(loadWatch.slowWndEnabled, section.enabled);
  SetIfGiven(loadWatch.slowWndScanTime, section.scanTime);
  SetIfGiven(loadWatch.maxSlowTime, section.maxSlowTime);
  SetIfGiven(loadWatch.lowSlowTime, section.lowSlowTime);
  SetIfGiven(loadWatch.highSlowTime, section.highSlowTime);
  SetIfGiven(loadWatch.showSlowTime, section.showSlowTime);
  if (section.present) windowResponse.OnSettingsArrived();
}

void ApplyIco(const PerfConfig::Ico& section, CIconService& icons) {
  SetIfGiven(icons.expiryDays, section.expiryDays);
  OncePerVersion(L"icoversion", section.version,
                 [&] { icons.MarkForRefresh(section.refreshedIds); });
}

void ApplyPerfLevel(const PerfConfig::PerfLevel& section, CLoadWatch& loadWatch) {
  SetIfGiven(loadWatch.cpuMax, section.cpuMax);
  SetIfGiven(loadWatch.cpuMed, section.cpuMed);
  SetIfGiven(loadWatch.cpuMin, section.cpuMin);
  SetIfGiven(loadWatch.ioMax, section.ioMax);
  SetIfGiven(loadWatch.ioMed, section.ioMed);
  SetIfGiven(loadWatch.ioMin, section.ioMin);
}

void ApplyTimeControl(const PerfConfig::TimeControl& section, CLoadWatch& loadWatch) {
  SetIfGiven(loadWatch.residualAfter, section.residualAfterMs);
  if (section.pdhDelaySeconds) StoreValue(L"pdhdelay", *section.pdhDelaySeconds);
}

void ApplySmartCalc(const PerfConfig::SmartCalc& section, LoadFigures& load) {
  if (section.weights) load.SetWeights(*section.weights);
  SetIfGiven(load.ioMax, section.ioMax);
  SetIfGiven(load.memMax, section.memMax);
  SetIfGiven(load.cpuMax, section.cpuMax);
  SetIfGiven(load.netMax, section.netMax);
  SetIfGiven(load.historyLength, section.historyLength);
}

void ApplyResidue(const PerfConfig::Residue& section, IEngineSettings& engine) {
  if (section.scansProcesses) engine.SetResidueScansProcesses(*section.scansProcesses);
  if (section.scansServices) engine.SetResidueScansServices(*section.scansServices);
}

// The list in memory stays; the file counts from the next start.
void ApplyWhiteList(const PerfConfig& config, const CCloudWhiteList& whiteList) {
  if (IsNewerWhiteList(config.confChange.whiteListVersion, whiteList.GetVersion())) {
    whiteList.ReplaceFile(AsBytes(config.confValue));
  }
}

void ApplyGalaxy(const PerfConfig::Galaxy& section, CEventRequestQueue& eventRequests) {
  SetIfGiven(eventRequests.spanMinutes, section.spanMinutes);
  SetIfGiven(eventRequests.requestSwitch, section.requestSwitch);
}

void ApplyDisplay(const PerfConfig::Display& section, BootReportSettings& bootReport) {
  SetIfGiven(bootReport.enabled, section.enabled);
  SetIfGiven(bootReport.boottime_min, section.bootTimeMin);
  SetIfGiven(bootReport.boottime_diff, section.bootTimeDiff);
}

}  // namespace

void CPerfCacheCfg::Cancel() {
  CancellableTask::Cancel();
  hardwareUpload_.Cancel();
}

void CPerfCacheCfg::QueryConfig() {
  CHttpRequest request{ConfigQueryUrl(form_)};
  request.SetCancelFlag(Cancelled());
  if (!AddConfigQuery(request, form_, "/JS/perfconfig/", CurrentSettings().configSalt)) return;
  const auto reply = request.FetchText();
  if (!reply) return;
  if (const auto config = ParseConfigReply(UnwrapCloudReply(*reply))) Apply(*config);
}

void CPerfCacheCfg::Apply(const PerfConfig& config) {
  ApplyJsCache(config.jsCache, targets_.verdicts);
  ApplyReportLog(config.reportLog, targets_.cpuMonitor, targets_.engine);
  ApplySlowWnd(config.slowWnd, targets_.loadWatch, targets_.windowResponse);
  ApplyIco(config.ico, targets_.icons);
  ApplyPerfLevel(config.perfLevel, targets_.loadWatch);
  ApplyTimeControl(config.timeControl, targets_.loadWatch);
  ApplySmartCalc(config.smartCalc, targets_.load);
  ApplyResidue(config.residue, targets_.engine);
  if (config.pushBrowser) targets_.engine.LoadCleanConfig();
  if (const auto days = config.confChange.hardwareDays) {
    hardwareUpload_.ScheduleHardwareUpload(*days);
  }
  ApplyWhiteList(config, targets_.whiteList);
  ApplyGalaxy(config.galaxy, targets_.eventRequests);
  ApplyDisplay(config.display, targets_.bootReport);
}

}  // namespace kelozipto
