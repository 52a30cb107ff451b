// The thread that closes a run's programs and stops its services, one job at a time and in the
// order of their posting. It answers by posting to the manager's window. Any thread may post; the
// lock guards the waiting jobs.
#pragma once

#include <windows.h>

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/lock.h"
#include "base/on_demand_worker.h"
#include "base/process.h"
#include "base/window.h"
#include "kelozipto/records.h"
#include "model/messages.h"
#include "optimise/process_closing.h"

namespace kelozipto {

class CServiceStopper;
class IHostView;
class IItemActions;

struct KillJobRecord {
  Reason reason = Reason::kNone;
  CloseMode closeMode = CloseMode::kAskToClose;
  std::vector<ProcessIdentity> processes;
  OptmItemEntry item{};
  bool report = false;  // The job comes back in the wParam of kItemOptimized.
};

// Answered with kServiceTextJobDone.
struct ServiceNameTextJob {
  std::wstring names;                      // Each followed by a bar.
  std::vector<ProcessIdentity> processes;  // Ended first.
};

// Answered with kServiceListJobDone.
struct ServiceNameListJob {
  std::vector<std::wstring> names;
  std::vector<ProcessIdentity> processes;  // Ended first.
};

// The shell is never left to the worker, but ended at once.
enum class KillOffer { kAdded, kShellEnded, kShellSurvived };

KillOffer AddProcessToKillJob(const ProcessIdentity& process, std::wstring_view imagePath,
                              KillJobRecord& job);
void AddProcessesToKillJob(std::wstring_view imagePath, KillJobRecord& job,
                           std::span<const ProcessIdentity> processes);

// False for a name with a bar, which the text would turn into the names of other services.
bool AppendServiceToNameString(std::wstring_view name, ServiceNameTextJob& job);
void AppendServiceToNameList(std::wstring_view name, ServiceNameListJob& job);

class COptimizeWorker {
 public:
  using Job = std::variant<std::unique_ptr<KillJobRecord>, ServiceNameTextJob, ServiceNameListJob>;

  COptimizeWorker(IItemActions& actions, const IHostView& hostView, CServiceStopper& stopper,
                  const MessageWindow& answerWindow);

  // Starts the thread on first need. False when no thread will take the job, so no answer comes.
  bool Post(Job job);

  // Final. Cuts the present job short, drops the waiting ones and waits a bounded time.
  void Stop();

 private:
  void WorkOffJobs();
  std::optional<Job> TakeJob();
  void Run(std::unique_ptr<KillJobRecord> job);
  void Run(const ServiceNameTextJob& job);
  void Run(const ServiceNameListJob& job);
  void OptimizeItems(const KillJobRecord& job);
  void OptimizeByPidsAndNames(std::span<const ProcessIdentity> processes,
                              std::span<const std::wstring> names);
  // True when the window owns the job in wParam from now on.
  bool Answer(ManagerMessage message, WPARAM wParam = 0, DiscardPost discard = nullptr) const;
  const Event& CancelEvent() const { return thread_.StopEvent(); }

  IItemActions& actions_;
  const IHostView& hostView_;
  CServiceStopper& stopper_;
  const MessageWindow& answerWindow_;
  Guarded<std::deque<Job>> jobs_;
  OnDemandWorker thread_;
};

}  // namespace kelozipto
