// Publishes the "HighCPU", "HighIO" and "HighMemory" events, each name once. Any thread.
#pragma once

#include <windows.h>

#include <string>

#include "monitor/monitor.h"
#include "monitor/reported_names.h"

namespace kelozipto {

// A process that stands out under some kind of load.
struct HeavyProcess {
  DWORD pid = 0;
  std::wstring name;  // The image's file name.
  DWORD value = 0;    // Per cent of the processors or of the memory, or bytes a second.
};

// The file version of the process's image; "0.0.0.0" when it cannot be read.
std::wstring GetProcessVersionString(DWORD pid);

class LoadReporter {
 public:
  LoadReporter(const ICommandLines& commandLines, IEventSink& events, ReportedNames& names)
      : commandLines_(commandLines), events_(events), names_(names) {}

  bool IsReported(LoadKind kind, const std::wstring& name) const;
  void ReportProcess(LoadKind kind, const HeavyProcess& process) const;

  // It is the service that counts as reported, not its host.
  void ReportHighCpuService(const HeavyProcess& host, const std::wstring& serviceName) const;

 private:
  void Publish(LoadKind kind, const HeavyProcess& process, const std::wstring& serviceName) const;

  const ICommandLines& commandLines_;
  IEventSink& events_;
  ReportedNames& names_;
};

}  // namespace kelozipto
