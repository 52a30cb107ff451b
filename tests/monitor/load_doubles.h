// What the load monitors need around them: a process table, the event channel, and performance
// counters that answer as they are told.
#pragma once

#include <windows.h>

#include <pdh.h>
#include <pdhmsg.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/event.h"
#include "base/lock.h"
#include "base/task_queue.h"
#include "monitor/cpu_times.h"
#include "monitor/monitor.h"
#include "monitor/pdh_counters.h"
#include "support/sample_program.h"
#include "support/waiting.h"

namespace kelozipto::test {

struct ListedProcesses final : IProcessTable {
  void Add(const SampleProgram& program) { paths[program.Pid()] = program.Path(); }

  std::wstring GetProcessCommandLine(DWORD) const override { return L"a command line"; }
  std::map<DWORD, std::wstring> GetProcessPathMap() const override { return paths; }
  std::optional<std::wstring> GetImagePath(DWORD pid) const override { return paths.at(pid); }
  CpuWatch GetCpuWatch() const override { return watch; }
  void RemoveProcess(DWORD pid) override { paths.erase(pid); }
  void AskAboutBusyProcesses(const std::vector<BusyProcess>& processes) override {
    for (const BusyProcess& process : processes) askedAbout.push_back(process.pid);
  }

  std::map<DWORD, std::wstring> paths;
  CpuWatch watch;
  std::vector<DWORD> askedAbout;
};

// Keeps each event as "name=value;name=value;".
class RecordedEvents final : public IEventSink {
 public:
  using Texts = std::vector<std::wstring>;

  void PublishEvent(SuiteEvent event) override {
    std::wstring text;
    for (const auto& [name, value] : event) text += name + L'=' + value + L';';
    texts_.Lock()->push_back(text);
  }

  Texts All() const { return *texts_.Lock(); }

 private:
  Guarded<Texts> texts_;
};

// One at a time. Change it only while the task queue is idle.
class ScriptedCounters {
 public:
  ScriptedCounters() { current_ = this; }

  static PdhApi Api() { return {Open, Add, nullptr, Collect, Read, Close}; }

  // By the counter's path, or else by its last part.
  std::map<std::wstring, std::vector<CounterValue>> values;
  std::list<std::wstring> addedPaths;
  int collections = 0;

 private:
  static PDH_STATUS WINAPI Open(LPCWSTR, DWORD_PTR, PDH_HQUERY* query) {
    *query = current_;
    return ERROR_SUCCESS;
  }

  static PDH_STATUS WINAPI Add(PDH_HQUERY, LPCWSTR path, DWORD_PTR, PDH_HCOUNTER* counter) {
    *counter = &current_->addedPaths.emplace_back(path);
    return ERROR_SUCCESS;
  }

  static PDH_STATUS WINAPI Collect(PDH_HQUERY) {
    ++current_->collections;
    return ERROR_SUCCESS;
  }

  static PDH_STATUS WINAPI Read(PDH_HCOUNTER counter, DWORD, DWORD* bytes, DWORD* count,
                                PDH_FMT_COUNTERVALUE_ITEM_W* items) {
    const auto& path = *static_cast<const std::wstring*>(counter);
    auto& values = current_->values;
    auto& answer = values[values.contains(path) ? path : path.substr(path.rfind(L'\\') + 1)];
    *count = answer.size();
    if (const DWORD needed = *count * sizeof *items; *bytes < needed) {
      *bytes = needed;
      return PDH_MORE_DATA;
    }
    for (auto& [instance, value] : answer) {
      items->szName = instance.data();
      items->FmtValue.CStatus = value ? PDH_CSTATUS_VALID_DATA : PDH_CSTATUS_INVALID_DATA;
      items->FmtValue.doubleValue = value.value_or(0);
      ++items;
    }
    return ERROR_SUCCESS;
  }

  static PDH_STATUS WINAPI Close(PDH_HQUERY) { return ERROR_SUCCESS; }

  static inline ScriptedCounters* current_ = nullptr;
};

inline void PostAction(CTaskQueue& queue, std::function<void()> action) {
  struct Task final : CTaskInfo {
    explicit Task(std::function<void()> body) : run(std::move(body)) {}
    void Run() override { run(); }
    std::function<void()> run;
  };
  Require(queue.PostTask(std::make_unique<Task>(std::move(action))), "post a task");
}

inline void AwaitQueuedTasks(CTaskQueue& queue) {
  const auto done = std::make_shared<Event>();
  PostAction(queue, [done] { done->Set(); });
  Require(WaitUntil([&] { return done->IsSet(); }), "see the queued tasks run");
}

// Returns once the process has used at least that much more processor time.
inline void AwaitCpuUse(const OwnedProcess& process, Milliseconds time) {
  const std::uint64_t goal =
      *GetProcessCpuTime(process.Handle()) + time.count() * kFileTimeUnitsPerMillisecond;
  Require(WaitUntil([&] { return *GetProcessCpuTime(process.Handle()) >= goal; }), "see it work");
}

}  // namespace kelozipto::test
