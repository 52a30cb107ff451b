// Measures how long the top-level windows of each process take to answer a harmless message. Its
// own thread measures in passes. Start and Stop belong to the owner's thread, the rest to any; the
// lock is never held while a message is sent.
#pragma once

#include <windows.h>

#include <map>
#include <optional>

#include "base/event.h"
#include "base/lock.h"
#include "base/process.h"
#include "base/thread.h"

namespace kelozipto {

class CLoadWatch;

class CWndResponseManager {
 public:
  explicit CWndResponseManager(const CLoadWatch& settings);
  ~CWndResponseManager();

  // Starts the thread, unless the suite's other libraries are too old to use its figures.
  void Start();

  // The thread waits for this before its first pass. It may come before Start.
  void OnSettingsArrived();

  // Final. Waits at most 5 s; false when the thread outlived the wait.
  bool Stop();

  // The thread also ends by itself, for good, when it finds the measuring switched off.
  bool IsRunning() const { return thread_.IsRunning(); }

  // One pass on the calling thread, which replaces all figures.
  void MeasureWindows();

  // In milliseconds: the last answer of the process that counted as slow, and its last answer that
  // took any time at all. Nothing once that process has ended, whoever has its id by then.
  std::optional<DWORD> GetSlowResponse(DWORD pid) const;
  std::optional<DWORD> GetLastResponse(DWORD pid) const;

 private:
  struct Responses {
    ProcessIdentity process;
    std::optional<DWORD> slow;
    std::optional<DWORD> last;
  };

  Responses ResponsesOf(DWORD pid) const;

  void Monitor();
  bool WaitForSettings() const;
  bool PauseBetweenPasses() const;
  void MeasureWindow(HWND window, DWORD pid);

  const CLoadWatch& settings_;
  Guarded<std::map<DWORD, Responses>> responses_;
  Event settingsArrived_;
  Event stop_;
  Thread thread_;
};

}  // namespace kelozipto
