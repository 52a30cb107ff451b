// The one object that wires the library together. It owns a message-only window and the thread that
// serves it; exports, other processes and the library's own threads bring their requests there.
//
// The public operations and those of its interfaces are for any thread; the rest are for the window
// thread, unless their heading says otherwise. Each concern keeps its state in one member, whose
// header says what guards it, and its operations in the source file of the same name. The manager
// is never destroyed, so a thread that outlives the stop still finds everything in place.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/event.h"
#include "base/lock.h"
#include "base/task_queue.h"
#include "base/thread.h"
#include "base/window.h"
#include "cloud/cloud.h"
#include "cloud/cloud_white_list.h"
#include "cloud/event_publisher.h"
#include "cloud/netmon_notifier.h"
#include "cloud/unknown_items.h"
#include "frame/host_data.h"
#include "frame/optimisation_run.h"
#include "frame/provider.h"
#include "frame/queued_work.h"
#include "frame/residual_check.h"
#include "frame/schedule.h"
#include "frame/user_choices.h"
#include "model/messages.h"
#include "model/provider_records.h"
#include "monitor/boot_records.h"
#include "monitor/cpu_monitor.h"
#include "monitor/disk_io_monitor.h"
#include "monitor/game_mode.h"
#include "monitor/high_load_watch.h"
#include "monitor/load_figures.h"
#include "monitor/load_watch.h"
#include "monitor/monitor.h"
#include "monitor/pdh_load.h"
#include "monitor/process_io_totals.h"
#include "monitor/resource_alarm.h"
#include "monitor/window_response.h"
#include "optimise/browser_names.h"
#include "optimise/bundle_log.h"
#include "optimise/group_table.h"
#include "optimise/optimise.h"
#include "optimise/optimise_worker.h"
#include "optimise/process_scanner.h"
#include "optimise/rule_actions.h"
#include "optimise/service_enumerator.h"
#include "optimise/service_stopper.h"
#include "optimise/startup_items.h"
#include "suite/suite_versions.h"

namespace kelozipto {

class CZiptoManager final : IEventSink,
                            IItemCallback,
                            IProcessEventHandler,
                            IEngineSettings,
                            IWorkQueue,
                            IItemActions,
                            IHostView {
 public:
  // ---- Life cycle (manager.cpp)

  // Creates the manager and sets it going, once in the life of the process.
  static void Start();
  // Null until then.
  static CZiptoManager* Instance();
  // Whether the window thread has been through all the steps of the start.
  bool IsInitialised() const { return initialised_; }
  // Final. Waits at most 20 s for the window thread, unless an earlier call has done its waiting.
  void Terminate();

  // Null before the window exists and after the stop.
  HWND Window() const { return window_.Handle(); }

  // A message that is accepted comes before the stop. The block of one that is refused is freed;
  // that of one whose message the stop leaves unhandled is freed then. The window acts only on the
  // private messages that came this way. A request of the host fails when the system refuses its
  // post; a post of the library's own (kRetry) is made again from the tick.
  bool Post(ManagerMessage message, WPARAM wParam = 0, LPARAM lParam = 0,
            WhenRefused whenRefused = WhenRefused::kFail, DiscardPost discard = nullptr) const;
  template <class T>
  bool Post(ManagerMessage message, BlockIn where, std::unique_ptr<T> block,
            WhenRefused whenRefused = WhenRefused::kFail, DiscardPost discard = nullptr) const {
    const ScopedLock lock{postLock_};
    return !stopping_ && PostBlock(window_, static_cast<UINT>(message), where, std::move(block), 0,
                                   whenRefused, discard);
  }
  // A block in each parameter; both are freed when the post fails.
  template <class W, class L>
  bool Post(ManagerMessage message, std::unique_ptr<W> first, std::unique_ptr<L> second,
            WhenRefused whenRefused = WhenRefused::kFail) const {
    const ScopedLock lock{postLock_};
    return !stopping_ && PostBlocks(window_, static_cast<UINT>(message), std::move(first),
                                    std::move(second), whenRefused);
  }

  // The operation gate lets one optimisation run at a time. It is no lock: one thread takes it and
  // another gives it back.
  bool TryBeginOperation() { return !operationUnderWay_.exchange(true); }
  void EndOperation() { operationUnderWay_ = false; }

  CTaskQueue& Tasks() { return tasks_; }
  LoadFigures& Load() { return load_; }
  CNetmonNotifier& Notifier() { return notifier_; }

  // ---- The run (optimisation_run.cpp)

  void SetMemoryCleaningFlags(DWORD flags) { run_.memoryFlags = flags; }

  // ---- Closing items (item_actions.cpp)

  void KillProcess(const std::wstring& imagePath, const std::vector<DWORD>& pids);

  // ---- What the host is shown (host_data.cpp)

  // For a request that the stop leaves unhandled: its host still gets the last answer.
  static void AnswerAbandonedScan(WPARAM wParam, LPARAM request);
  static void AnswerAbandonedSimulation(WPARAM window, LPARAM message);

  // What these return belongs to the host.
  IOptmItem* GetOptmProcess(DWORD pid);
  IOptmItem* GetOptmService(const std::wstring& serviceName);
  IGroupInfo* GetGroupInterface(const std::wstring& groupName) const;
  AllDataBlock* GetWin10Soft() const;
  bool QueryGroupInfo(const std::wstring& groupName, GroupInfoBlock& info) const;

  // ---- Modes (modes.cpp)

  void OnGameModeChanged(DWORD mode);
  void OnEduModeChanged(DWORD mode);

  // ---- Programs left behind (residual_check.cpp)

  void SetGroupResidualState(DWORD state);
  void RegistGroupResidualNotify(HWND window, UINT message);
  bool DoOptmGroupResidual(ResidualAnswer answer);
  bool SetAutoOptmGroupResidual(const std::wstring& groupName, int choice);

 private:
  CZiptoManager();

  // ---- Life cycle (manager.cpp)

  void StartWindowThread();
  void WindowThreadProc();
  void OnInit();
  void StartCloudServices();
  void PostStop();  // Any thread.
  void OnTerminate();

  void PublishEvent(SuiteEvent event) override;
  void SetMulprocLimit(DWORD instances) override;
  void SetResidueScansProcesses(bool on) override;
  void SetResidueScansServices(bool on) override;
  void LoadCleanConfig() override;

  // ---- The message map (manager_messages.cpp)

  std::optional<LRESULT> ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnManagerMessage(ManagerMessage message, WPARAM wParam, LPARAM lParam);

  // ---- Timers (schedule.cpp)

  // The window thread: Windows starts no timer for another thread's window. Only a timer that is
  // armed here acts on its messages.
  void SetTimer(TimerId timer, Milliseconds period);
  void KillTimer(TimerId timer);
  void OnTimer(TimerId timer);
  void OnTick();
  void DoMinuteWork();
  void DoFourSecondWork();
  void JudgeLoad();
  void OnResidualTimer();
  void OnDeferredStart();
  void QueueConfigQuery();
  void QueueSlowBootReport();

  // ---- The run (optimisation_run.cpp)

  // These four find the operation gate taken, and see to it that it is given back.
  void OnFastOptm(ReplyTarget target);
  void OnFastOptm2(ReplyTarget target);
  void OnFastOptmForGameMode(ReplyTarget target);
  void OnDoOptm(ReplyTarget target);

  void OnAddProcData(std::vector<OptmRunEntry> programs);
  void OnAddServiceData(std::vector<OptmItemEntry> services);
  void OnAddSystemOptm(DWORD flags);
  void OnItemOptimized(std::unique_ptr<KillJobRecord> job);
  void OnServiceJobDone();
  void OnKillProcess(const std::wstring& imagePath, const std::vector<ProcessIdentity>& processes);

  // For a caller that holds the gate, which the run gives back. Its end is a residual notice.
  void StartRunWithoutTarget(RunPlan&& plan) noexcept;

  enum class ScoreHolding { kHold, kLeave };
  void StartRun(ReplyTarget target, ScoreHolding holding, const std::function<void()>& prepare);
  RunPlan PlanOneClickRun(ReplyTarget target);
  RunPlan PlanGameModeRun();
  std::vector<COptmProcess> ScanProgramsForRun(bool gameMode, CGroupInfoMap& groups);
  void RunOptmStep() noexcept;
  void CleanMemory();
  bool HandOverNextProgram();  // Both are true when the worker's answer is to be waited for.
  bool HandOverServices();
  void ReportProgram(Reason reason, const OptmItemEntry& item) noexcept;
  void TrimWorkingSets();
  void CleanWindows();
  void FinishRun();

  // ---- Closing items (item_actions.cpp); any thread

  // What a host's KillProcess ends, and the item whose rule it follows.
  struct KillTarget {
    ProcessIdentity process;  // Names no process when none may be ended.
    std::optional<COptmProcess> item;
  };
  KillTarget FindKillTarget(DWORD pid, const std::wstring& imagePath) const;

  void PostKillRequest(const std::wstring& imagePath,
                       std::vector<ProcessIdentity> processes) override;
  void KillGroupProcesses(const std::wstring& groupName) override;
  void QueueGroupExtItems(const std::wstring& names) override;
  void ChangeServiceType(const std::wstring& serviceName, int startType) override;
  void QueueOptimizedItems(ProductItems items);
  void OptimizeProcessItem(const COptmProcess& item);
  void OptimizeServiceItem(const COptmService& item);

  // ---- Queued work (queued_work.cpp); any thread may queue

  void QueueProcessCloudQuery(const ProcessInfo& process, const CloudRequestInfo& request) override;
  void QueueServiceCloudQuery(const ServiceRecord& service,
                              const CloudRequestInfo& request) override;
  void QueueUninstallItem(std::unique_ptr<ICloudScanItem> item) override;
  void QueueGroupToKill(const std::wstring& groupName) override;
  void QueueGroupExtNames(const std::wstring& names) override;
  void QueueOptimizedProcess(COptmProcess item);
  void QueueOptimizedService(COptmService item);
  void QueueEventChannelRetry(Milliseconds delay);
  template <class Work>
  void QueueWork(std::vector<Work> WorkQueues::*queue, Work work);
  void PostQueuedWork(WorkQueues& queues);  // Under the queues' lock.
  void OnQueuedWork();
  void ForwardCloudQueries(WorkQueues& work);
  void ClearRecordPools();

  // ---- What the host is shown (host_data.cpp)

  void OnGetAllData(const AllDataRequest& request);
  void OnUnregistInfoWnd();
  void OnFastOptmSimulate(ReplyTarget target);  // Gives the operation gate back.
  std::vector<ProgramListing> ListPrograms(std::vector<COptmProcess> items);
  std::vector<ServiceListing> ListServices(std::vector<COptmService> items);
  SimulationResult Simulate();

  bool IsInfoWindowRegistered() const override;
  std::optional<COptmProcess> FindScannedProcess(DWORD pid) const override;
  std::optional<COptmService> FindScannedService(const std::wstring& name) const override;

  // ---- The cloud query worker's callbacks (item_replies.cpp, process_notices.cpp)

  void OnItemReply(const ICloudScanItem& item, std::wstring_view reply) override;
  void OnProcessEvent(const ProcessEventRecord& event) override;
  void OnProcessStarted(const ProcessEventRecord& event);
  void OnProcessEnded(const ProcessEventRecord& event);

  // Tells the event service and the user, as far as the program's rule asks for that.
  enum class ProgramMoment { kStart, kExit };
  void AnnounceProgram(const GroupRecord& record, ProgramMoment moment);

  // ---- Modes (modes.cpp)

  void OnForwardToTeenWindow();

  // ---- Programs left behind (residual_check.cpp)

  // For a request whose ignore flag is clear.
  void OnResidualCheckRequest(DWORD pid, std::wstring imagePath);
  bool CheckGroupResidual();  // True when it started a run, which will give the gate back.
  ResidualFinding FindGroupResidual(const std::wstring& groupName);
  std::set<std::wstring> CurrentGroups() const;
  void AskAboutResidual(ResidualFinding finding);
  void OnDoOptmGroupResidual(const ResidualAnswer& answer);  // Sees to the gate itself.
  bool StartResidualOptimization(ResidualFinding finding);
  // Whether some window was posted the notice.
  bool NotifyResidualWindows(ResidualNotice notice);

  // ---- The provider (provider.cpp)

  void CreateSections();
  void AppendMinuteRecords();
  void OnCopyData(const COPYDATASTRUCT& data);
  void QueueDataRequest(CopyDataCode code, RequesterEvent requester, std::wstring sectionName);
  void OnCopyDataCommand(const BundleEventBlock& event);
  void OnScanRequest();
  void OnResDataRequest();
  void OnNetDataRequest();
  void OnItemOptimizeRequest();
  // Nothing unless the table's record is of the process that has this id now.
  std::optional<GroupRecord> FindLiveRecord(DWORD pid) const;

  // The parts refer to each other in circles. Their constructors only store the references.
  const Engine engine_;
  const Tick created_ = Tick::Now();
  CTaskQueue tasks_;
  PromptSupport promptSupport_;  // Written by OnInit before any other thread can read it.

  CGroupTable groupTable_{engine_};
  CProcessScanner processScanner_{engine_};
  CServiceEnumerator serviceEnumerator_{engine_};
  CServiceStopper serviceStopper_;

  CLoadWatch loadWatch_;
  CProcCpuMonitor cpuMonitor_{loadWatch_, groupTable_, *this};
  CDiskIoMonitor diskIoMonitor_{loadWatch_};
  CPdhLoad counters_{tasks_, diskIoMonitor_};
  LoadFigures load_{cpuMonitor_, diskIoMonitor_, counters_};
  CWndResponseManager windowResponse_{loadWatch_};
  GameMode gameMode_;
  HighLoadWatches highLoadWatches_{diskIoMonitor_, gameMode_, groupTable_, *this};
  CResourceAlarm resourceAlarm_{groupTable_};
  ProcessIoTotals ioTotals_;
  BootReportSettings bootReport_;

  CStartupItems startupItems_{loadWatch_};
  CBundleLog bundleLog_{loadWatch_};
  BrowserNames browserNames_;

  CCloudWhiteList cloudWhiteList_;
  UnknownItems unknownItems_;
  CNetmonNotifier notifier_;
  std::optional<CEvtPubClient> eventPublisher_;  // From Windows Vista on.

  Schedule schedule_;
  TimerGate timers_;
  OptimisationRun run_;
  QueuedWork queuedWork_;
  HostData hostData_;
  UserChoices userChoices_;
  ResidualCheck residual_;
  Provider provider_;

  std::atomic<bool> operationUnderWay_ = false;
  std::atomic<bool> initialised_ = false;
  // Orders posts against the stop. Inside it only the window's own leaf locks, of its post records
  // and of its kept refused posts, are taken.
  CriticalSection postLock_;
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> stopAwaited_ = false;
  bool closingAllowed_ = false;
  Event windowCreated_;
  MessageWindow window_;
  COptimizeWorker worker_{*this, *this, serviceStopper_, window_};
  Thread windowThread_;
};

}  // namespace kelozipto
