// Follows what each browser uses while it runs, and reports its peaks when its last process has
// ended. Any thread may add a process; the reports, and the browsers that wait for one, belong to
// the window thread and are published without the lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/handle.h"
#include "base/lock.h"
#include "base/process.h"

namespace kelozipto {

class IEventSink;

class BrowserWatches {
 public:
  // How many processes run under each lower-case name; nothing when they cannot be listed.
  using ProcessCounter = std::function<std::optional<std::map<std::wstring, DWORD>>()>;

  explicit BrowserWatches(ProcessCounter countProcesses);

  // Does nothing for a process that is watched already or cannot be opened.
  void Watch(const ProcessIdentity& process, const std::wstring& imagePath);

  // Samples every 30 seconds, or now when forced. A browser that has ended waits for a count of
  // the processes that tells whether another of its name still runs.
  void ReportBrowserExit(bool force, IEventSink& events);

  void CloseHandles() { browsers_.Lock()->clear(); }

 private:
  struct BrowserProcess {
    UniqueHandle handle;
    std::uint64_t systemTime = 0;  // This and the next at the last sample.
    std::uint64_t processTime = 0;
    DWORD cpu = 0;  // Per cent.

    void SampleCpu(std::uint64_t systemTimeNow);
  };

  struct BrowserWatch {
    std::wstring imagePath;
    DWORD maxCpu = 0;     // Per cent; like the next, of all its processes together.
    DWORD maxMemory = 0;  // Bytes.
    std::map<ProcessIdentity, BrowserProcess> processes;

    void Sample(std::uint64_t systemTime);
    void TakePeaks(const BrowserWatch& other);
  };

  using Browsers = std::map<std::wstring, BrowserWatch>;  // By file name in lower case.

  bool IsWatched(const std::wstring& name, const ProcessIdentity& process) const;
  bool IsSampleDue(bool force);
  void SampleAndTakeEnded();

  const ProcessCounter countProcesses_;
  Guarded<Browsers> browsers_;
  Browsers ended_;  // Not yet reported.
  std::optional<Tick> lastBrowserTick_;
};

}  // namespace kelozipto
