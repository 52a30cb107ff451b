// Stands in for the tray's plug-in host, for a program that calls InitTrayInterface:
//
//   StandinHost host;
//   InitTrayInterface(&host);
//   host.NotifyStart({.pid = 1234, .imagePath = L"C:\\Programs\\a.exe"});
//   InitTrayInterface(nullptr);
//
// Any thread. The objects that it creates share its state and may outlive it.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "suite/host_contract.h"

namespace kelozipto {

struct HostedProcess {
  DWORD pid = 0;
  DWORD parentPid = 0;
  std::wstring imagePath;
  std::wstring commandLine;
};

// Without a version, the host cannot create that object.
struct HostVersions {
  std::optional<DWORD> trayPlugin = 3;
  std::optional<DWORD> enumeration = 4;
};

struct HostState;

// Lives where its owner puts it; references do not keep it.
class StandinHost final : public IHostObject {
 public:
  explicit StandinHost(HostVersions versions = {});

  // Call the registered callback on this thread and give its answer word; nothing when no plug-in
  // with a callback is alive.
  std::optional<DWORD> NotifyStart(const HostedProcess& process,
                                   const std::wstring& creatorPath = {}) const;
  std::optional<DWORD> NotifyExit(const HostedProcess& process) const;
  std::optional<DWORD> Deliver(const AdProcessNotice* notice) const;

  // From now on enumerations give these, and no longer the machine's real processes.
  void ListOnly(std::vector<HostedProcess> processes);

  // What was handed out and has not come back.
  int LiveObjects() const;
  int OpenEnumerations() const;

  HRESULT __stdcall QueryInterface(REFIID id, void** object) override;
  ULONG __stdcall AddRef() override { return 1; }
  ULONG __stdcall Release() override { return 1; }
  HRESULT __stdcall CreateObject(const wchar_t* name, void** object) override;

 private:
  HostVersions versions_;
  std::shared_ptr<HostState> state_;
};

}  // namespace kelozipto
