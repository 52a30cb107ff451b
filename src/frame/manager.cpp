#include "frame/manager.h"

#include <windows.h>

#include <utility>

#include "base/no_throw.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/registry.h"
#include "base/scope_exit.h"
#include "base/system_facts.h"
#include "cloud/event_requests.h"
#include "cloud/exe_event_settings.h"
#include "cloud/icon_service.h"
#include "cloud/popup_counts.h"
#include "cloud/query_service.h"
#include "cloud/verdict_cache.h"
#include "optimise/white_lists.h"
#include "suite/base_library.h"
#include "suite/command_line_64.h"
#include "suite/ipc_service.h"
#include "suite/net_flux.h"
#include "suite/service_start_type.h"

namespace kelozipto {
namespace {

constexpr auto kTickPeriod = 1s;
constexpr auto kDeferredStartDelay = 3min;
constexpr auto kSlowBootReportDelay = 30min;
constexpr auto kWindowThreadStopWait = 20s;
// What a host that finds the window reads, whatever the system.
constexpr DWORD kWindowStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// The system's memory commands need these.
constexpr const wchar_t* kPrivileges[] = {L"SeIncreaseQuotaPrivilege",
                                          L"SeIncreaseWorkingSetPrivilege",
                                          L"SeProfileSingleProcessPrivilege"};

std::atomic<CZiptoManager*> theManager = nullptr;

}  // namespace

void CZiptoManager::Start() {
  static CriticalSection& startLock = *new CriticalSection;
  const ScopedLock lock{startLock};
  if (theManager) return;

  auto* const manager = new CZiptoManager;
  // Other threads see it only now, so that nothing they post can come before its start message.
  const ScopeExit publish{[&] { theManager = manager; }};
  manager->StartWindowThread();
  manager->Post(ManagerMessage::kInit, 0, 0, WhenRefused::kRetry);
}

CZiptoManager* CZiptoManager::Instance() { return theManager; }

CZiptoManager::CZiptoManager()
    : engine_{.loadWatch = loadWatch_,
              .cpuMonitor = cpuMonitor_,
              .diskIoMonitor = diskIoMonitor_,
              .traffic = CNetFluxProvider::Instance(),
              .windowResponse = windowResponse_,
              .gameMode = gameMode_,
              .promptSupport = promptSupport_,
              .verdicts = CCloudVerdictCache::Instance(),
              .queries = CCloudQueryService::Instance(),
              .icons = CIconService::Instance(),
              .unknownItems = unknownItems_,
              .notifier = notifier_,
              .groupTable = groupTable_,
              .processScanner = processScanner_,
              .serviceEnumerator = serviceEnumerator_,
              .serviceStopper = serviceStopper_,
              .startupItems = startupItems_,
              .bundleLog = bundleLog_,
              .browserNames = browserNames_,
              .events = *this,
              .workQueue = *this,
              .actions = *this,
              .hostView = *this},
      unknownItems_(cloudWhiteList_, engine_.queries) {
  if (IsVistaOrLater()) {
    eventPublisher_.emplace(tasks_, [this](Milliseconds delay) { QueueEventChannelRetry(delay); });
  }
  Load64BitProxyLibrary();
  // Last, since the cache would outlive a constructor that throws.
  engine_.verdicts.SetCommandLines(&groupTable_);
}

void CZiptoManager::StartWindowThread() {
  if (windowThread_.Start([this] { WindowThreadProc(); })) windowCreated_.Wait();
}

void CZiptoManager::WindowThreadProc() {
  {
    const ScopeExit letStartGoOn{[this] { windowCreated_.Set(); }};
    const auto handler = [this](UINT message, WPARAM wParam, LPARAM lParam) {
      return ProcessWindowMessage(message, wParam, lParam);
    };
    if (!window_.Create(kManagerWindowClass, handler, kWindowStyle)) return;
    SetTimer(TimerId::kTick, kTickPeriod);
  }

  // A WM_QUIT that comes before the stop is somebody else's, and ends nothing. Anyone can fill the
  // queue, so the stop does not wait its turn there: it is looked for before each message, and its
  // own message only wakes the thread.
  MSG message;
  while (!closingAllowed_) {
    if (stopping_) {
      NoThrow([this] { OnTerminate(); });
      return;
    }
    if (GetMessageW(&message, nullptr, 0, 0) <= 0 || !IsDispatchable(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

bool CZiptoManager::Post(ManagerMessage message, WPARAM wParam, LPARAM lParam,
                         WhenRefused whenRefused, DiscardPost discard) const {
  const ScopedLock lock{postLock_};
  return !stopping_ &&
         window_.Post(static_cast<UINT>(message), wParam, lParam, whenRefused, discard);
}

void CZiptoManager::OnInit() {
  if (initialised_) return;

  for (const wchar_t* privilege : kPrivileges) EnablePrivilege(GetCurrentProcess(), privilege);
  promptSupport_ = ReadPromptSupport();
  CreateSections();
  LoadBaseLibraries();
  EnsureIpcService();
  tasks_.Start();
  cloudWhiteList_.Load();
  if (eventPublisher_) eventPublisher_->LoadChannel();

  // The tray starts with the system, which has better things to do then than to open counters.
  if (IsTrayHost()) {
    SetTimer(TimerId::kStartCounters, GetPdhDelay());
    SetTimer(TimerId::kSlowBootReport, kSlowBootReportDelay);
  } else {
    counters_.Init();
  }

  StartCloudServices();
  groupTable_.Start();
  CExeEventSettings::Instance().Load();
  LoadServiceTypeLibrary();
  SetTimer(TimerId::kDeferredStart, kDeferredStartDelay);
  CWhiteProgramList::GetInstance().Load();
  CWhitePathList::GetInstance().Load();
  resourceAlarm_.Init();
  initialised_ = true;
}

void CZiptoManager::StartCloudServices() {
  engine_.verdicts.LoadCacheFile();
  engine_.verdicts.LoadSoftIdFile();
  engine_.icons.Init(tasks_);
  CEventRequestQueue::Instance().Init(tasks_, groupTable_);
  engine_.queries.Init(*this, *this,
                       {.commandLines = groupTable_,
                        .watchSummary = groupTable_,
                        .diskIo = diskIoMonitor_,
                        .windowResponse = windowResponse_,
                        .ioTotals = ioTotals_,
                        .popupCounts = GetPopupStatsMap(),
                        .verdicts = engine_.verdicts,
                        .suiteVersion = ReadSuiteVersion(),
                        .hostImageName = HostImageName()});
}

void CZiptoManager::Terminate() {
  if (stopAwaited_) return;
  PostStop();
  // Each of several callers at once waits, since any of them may go on to end the process.
  windowThread_.Join(kWindowThreadStopWait);
  stopAwaited_ = true;
}

// The window thread finds the flag before it takes its next message; a refused post changes
// nothing.
void CZiptoManager::PostStop() {
  const ScopedLock lock{postLock_};
  stopping_ = true;
  window_.Post(static_cast<UINT>(ManagerMessage::kTerminate));
}

void CZiptoManager::OnTerminate() {
  if (!stopping_ || closingAllowed_) return;

  browserNames_.Clear();
  NoThrow([this] { engine_.verdicts.MaybeSave(true); });
  NoThrow([this] { resourceAlarm_.Stop(); });
  closingAllowed_ = true;
  const ScopeExit endThread{[this] { window_.Destroy(); }};
  KillTimer(TimerId::kResidualCheck);
  KillTimer(TimerId::kTick);
  residual_.listeners.Lock()->clear();

  worker_.Stop();
  diskIoMonitor_.StopTrace();
  windowResponse_.Stop();
  engine_.icons.Uninit();
  if (eventPublisher_) eventPublisher_->Stop();
  counters_.SetEnabled(false);
  engine_.queries.Stop();
  groupTable_.CloseHandles();
  serviceStopper_.Shutdown();
  tasks_.Stop();
  cpuMonitor_.Stop();
  ClearRecordPools();
}

void CZiptoManager::PublishEvent(SuiteEvent event) {
  if (eventPublisher_) eventPublisher_->Publish(std::move(event));
}

void CZiptoManager::SetMulprocLimit(DWORD instances) { groupTable_.SetMulprocLimit(instances); }

void CZiptoManager::SetResidueScansProcesses(bool on) { residual_.scansProcesses = on; }

void CZiptoManager::SetResidueScansServices(bool on) { residual_.scansServices = on; }

void CZiptoManager::LoadCleanConfig() { browserNames_.LoadCleanConfig(); }

}  // namespace kelozipto
