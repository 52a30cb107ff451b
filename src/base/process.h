// Single processes: telling one from a later one with the same id, finding its program, starting
// one. Any thread.
#pragma once

#include <windows.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "base/handle.h"

namespace kelozipto {

// The exit code of every process that the library ends by force.
inline constexpr UINT kTerminatedExitCode = 99;

// Windows reuses process ids; an id together with a creation time names one process for good.
struct ProcessIdentity {
  DWORD pid = 0;
  std::uint64_t creationTime = 0;  // 0 names no process.

  friend auto operator<=>(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// In units of 100 ns.
struct ProcessTimes {
  std::uint64_t creationTime = 0;
  std::uint64_t kernelTime = 0;
  std::uint64_t userTime = 0;
};

std::optional<ProcessTimes> QueryProcessTimes(HANDLE process);

// Opens with `access` and the least query right that this Windows has.
UniqueHandle OpenProcessForQuery(DWORD pid, DWORD access = 0);

// Opens for what is read out of a process's own memory: its modules, command line and pages.
UniqueHandle OpenProcessForReading(DWORD pid);

// The running process that has this id now, also one that cannot be opened.
ProcessIdentity IdentifyProcess(DWORD pid);

// Whether that very process still runs.
bool IsSameProcess(const ProcessIdentity& identity);

// Empty unless the id still belongs to that process, which may have ended. The handle has the query
// right besides `access`.
UniqueHandle OpenSameProcess(const ProcessIdentity& identity, DWORD access);

struct ProcessImagePath {
  std::wstring path;
  bool isDosPath = true;  // Else a native path, for DevicePathToDosPath.
};

std::optional<ProcessImagePath> QueryProcessImagePath(DWORD pid);

// The image's file name; empty when the process cannot be read.
std::wstring GetProcessExeName(DWORD pid);

// False when the process's token does not hold the privilege.
bool EnablePrivilege(HANDLE process, const wchar_t* privilege);

// Starts exactly the file at `path`, which inherits no handles, and gives its process.
// `commandLine` is the whole line, beginning with the program's name; empty stands for the quoted
// path.
UniqueHandle StartProgram(const std::wstring& path, std::wstring commandLine = {},
                          std::optional<WORD> showCommand = std::nullopt);

}  // namespace kelozipto
