// Sets what the stand-ins of the suite's other components answer, and reads what they were asked.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_version.h"
#include "base/handle.h"
#include "suite/net_flux_contract.h"

namespace kelozipto::test {

// The traffic driver, for as long as this lives. It starts and ends running, without traffic.
class Traffic {
 public:
  Traffic();
  Traffic(const Traffic&) = delete;
  Traffic& operator=(const Traffic&) = delete;
  ~Traffic();

  void SetDriverRunning(bool running) const;
  void SetTotal(const TotalFlowRecord& flow) const;
  void SetProcess(DWORD pid, const TotalFlowRecord& flow) const;
  void RemoveProcess(DWORD pid) const;
};

// Logs under the suite root: a command line, a process id or a state on each line.
inline constexpr wchar_t kKillToolLog[] = L"netmon\\Dozered.log";
inline constexpr wchar_t kPatchbellLog[] = L"Appvault\\Patchbell.log";
inline constexpr wchar_t kForceKillLog[] = L"netmon\\Zodeviro.log";
inline constexpr wchar_t kResidualSwitchLog[] = L"netmon\\lanplay.log";

std::vector<std::wstring> ReadSiblingLog(const wchar_t* log);

// Keeps every kill tool that starts from acting until this ends.
class KillToolGate {
 public:
  KillToolGate();
  KillToolGate(const KillToolGate&) = delete;
  KillToolGate& operator=(const KillToolGate&) = delete;
  ~KillToolGate();

 private:
  UniqueHandle event_;
};

using ChannelEvent = std::vector<std::pair<std::wstring, std::wstring>>;

// Every event that was written to the suite's channel, oldest first.
std::vector<ChannelEvent> ReadChannelEvents();
void SetChannelRefusing(bool refusing);

// One entry a line, such as "1700000000 setup|Bundle:1234|\n".
void WriteHipsLog(std::string_view entries);

void SetSolidState(wchar_t driveLetter, bool solidState);

// Takes a file under the suite root away, also a library that is loaded, for as long as this lives.
class MissingSibling {
 public:
  explicit MissingSibling(std::wstring_view relativePath);
  MissingSibling(const MissingSibling&) = delete;
  MissingSibling& operator=(const MissingSibling&) = delete;
  ~MissingSibling();

  // Whatever is put here meanwhile is removed at the end.
  const std::wstring& Path() const { return path_; }

  // Puts a copy of the file in its place that differs only in its version numbers.
  void ReplaceWithVersion(const FileVersion& version) const;

 private:
  std::wstring path_;
  std::wstring hidingPlace_;
};

}  // namespace kelozipto::test
