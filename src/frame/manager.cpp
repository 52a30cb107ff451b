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

// The system's memory commands need these.
constexpr const wchar_t* kPrivileges[] = {L"SeIncreaseQuotaPrivilege",
                                          L"SeIncreaseWorkingSetPrivilege",
                                          L"SeProfileSingleProcessPrivilege"};

std::atomic<CZiptoManager*> theManager = nullptr;

// A thread may outlive the stop, so the host's FreeLibrary must not take its code away.
void PinThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<const wchar_t*>(ThisModule()), &module);
}

}  // namespace

void CZiptoManager::Start() {
  static CriticalSection& startLock = *new CriticalSection;
  const ScopedLock lock{startLock};
  if (theManager) return;

  PinThisModule();
  auto* const manager = new CZiptoManager;
  // Other threads see it only now, so that nothing they post can come before its start message.
  const ScopeExit publish{[&] { theManager = manager; }};
  manager->StartWindowThread();
  manager->Post(ManagerMessage::kInit);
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
    eventPublisher_.emplace(
        tasks_, [this](Milliseconds delay) { SetTimer(TimerId::kRetryEventChannel, delay); });
  }
  engine_.verdicts.SetCommandLines(&groupTable_);
  Load64BitProxyLibrary();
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
    if (!window_.Create(kManagerWindowClass, handler)) return;
    SetTimer(TimerId::kTick, kTickPeriod);
  }

  // A WM_QUIT that comes before the stop is somebody else's, and ends nothing.
  MSG message;
  while (!closingAllowed_) {
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

HWND CZiptoManager::OpenWindow() const { return stopping_ ? nullptr : Window(); }

bool CZiptoManager::Post(ManagerMessage message, WPARAM wParam, LPARAM lParam) const {
  const HWND window = OpenWindow();
  return window && PostMessageW(window, static_cast<UINT>(message), wParam, lParam);
}

void CZiptoManager::OnInit() {
  if (std::exchange(initialised_, true)) return;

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
  if (stopping_.exchange(true)) return;
  const HWND window = Window();
  if (window && PostMessageW(window, static_cast<UINT>(ManagerMessage::kTerminate), 0, 0)) {
    windowThread_.Join(kWindowThreadStopWait);
  }
}

void CZiptoManager::OnTerminate() {
  if (!stopping_) return;

  browserNames_.Clear();
  NoThrow([this] { engine_.verdicts.MaybeSave(true); });
  closingAllowed_ = true;
  const ScopeExit endThread{[this] { window_.Destroy(); }};
  KillTimer(TimerId::kResidualCheck);
  KillTimer(TimerId::kTick);

  StopWorker();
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
