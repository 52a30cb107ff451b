#include "base/process.h"

#include <windows.h>

#include <psapi.h>

#include <utility>

#include "base/clock.h"
#include "base/command_line.h"
#include "base/library.h"
#include "base/paths.h"
#include "base/system_facts.h"
#include "base/system_processes.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr DWORD kSystemProcessId = 4;
constexpr DWORD kQueryLimitedInformation = 0x1000;

UniqueHandle Open(DWORD pid, DWORD access) { return UniqueHandle{OpenProcess(access, FALSE, pid)}; }

std::uint64_t CreationTimeOf(HANDLE process) {
  return QueryProcessTimes(process).value_or(ProcessTimes{}).creationTime;
}

std::uint64_t ListedCreationTime(DWORD pid) {
  const auto processes = SystemProcessList::Take();
  const SystemProcess* process = processes ? processes->Find(pid) : nullptr;
  // A process that has ended stays listed, without threads, while anyone holds a handle to it.
  return process && !process->threads.empty() ? process->creationTime : 0;
}

std::optional<std::wstring> FullImageName(DWORD pid) {
  static auto* const query = FindSystemFunction<BOOL WINAPI(HANDLE, DWORD, wchar_t*, DWORD*)>(
      L"kernel32.dll", "QueryFullProcessImageNameW");
  if (!query) return std::nullopt;
  const UniqueHandle process = Open(pid, kQueryLimitedInformation);
  wchar_t path[MAX_PATH] = {};
  DWORD length = MAX_PATH;
  if (!process || !query(process.Get(), 0, path, &length)) return std::nullopt;
  return FieldText(path);
}

std::optional<std::wstring> MainModulePath(DWORD pid) {
  const UniqueHandle process = OpenProcessForReading(pid);
  wchar_t path[MAX_PATH] = {};
  if (!process || !GetModuleFileNameExW(process.Get(), nullptr, path, MAX_PATH)) {
    return std::nullopt;
  }
  return FieldText(path);
}

std::optional<std::wstring> NativeImageName(DWORD pid) {
  const UniqueHandle process = Open(pid, PROCESS_QUERY_INFORMATION);
  return process ? QueryProcessImageFileName(process.Get()) : std::nullopt;
}

}  // namespace

std::optional<ProcessTimes> QueryProcessTimes(HANDLE process) {
  FILETIME creation;
  FILETIME exit;
  FILETIME kernel;
  FILETIME user;
  if (!GetProcessTimes(process, &creation, &exit, &kernel, &user)) return std::nullopt;
  return ProcessTimes{ToUint64(creation), ToUint64(kernel), ToUint64(user)};
}

UniqueHandle OpenProcessForQuery(DWORD pid, DWORD access) {
  // Trying the limited right first will not do: Windows XP can grant it, and it means nothing
  // there.
  return Open(pid,
              access | (IsVistaOrLater() ? kQueryLimitedInformation : PROCESS_QUERY_INFORMATION));
}

UniqueHandle OpenProcessForReading(DWORD pid) {
  return Open(pid, PROCESS_QUERY_INFORMATION | PROCESS_VM_READ);
}

ProcessIdentity IdentifyProcess(DWORD pid) {
  const UniqueHandle process = OpenProcessForQuery(pid, SYNCHRONIZE);
  if (process) return {pid, WaitFor(process.Get(), 0ms) ? 0 : CreationTimeOf(process.Get())};
  const bool idIsUnused = GetLastError() == ERROR_INVALID_PARAMETER;
  return {pid, idIsUnused ? 0 : ListedCreationTime(pid)};
}

bool IsSameProcess(const ProcessIdentity& identity) {
  return identity.creationTime != 0 && IdentifyProcess(identity.pid) == identity;
}

UniqueHandle OpenSameProcess(const ProcessIdentity& identity, DWORD access) {
  if (identity.creationTime == 0) return {};
  // The test is made on the handle itself, so the id cannot change hands between test and use.
  UniqueHandle process = OpenProcessForQuery(identity.pid, access);
  if (!process || CreationTimeOf(process.Get()) != identity.creationTime) return {};
  return process;
}

std::optional<ProcessImagePath> QueryProcessImagePath(DWORD pid) {
  if (pid == kSystemProcessId) return ProcessImagePath{GetNativeSystemDirectory()};
  if (auto path = FullImageName(pid)) return ProcessImagePath{std::move(*path)};
  if (auto path = MainModulePath(pid)) return ProcessImagePath{std::move(*path)};
  if (auto path = NativeImageName(pid)) return ProcessImagePath{std::move(*path), false};
  return std::nullopt;
}

std::wstring GetProcessExeName(DWORD pid) { return FileNameOf(MainModulePath(pid).value_or(L"")); }

bool EnablePrivilege(HANDLE process, const wchar_t* privilege) {
  TOKEN_PRIVILEGES wanted{1, {{{}, SE_PRIVILEGE_ENABLED}}};
  UniqueHandle token;
  // The adjustment succeeds also when it could enable nothing; only the last error tells.
  return LookupPrivilegeValueW(nullptr, privilege, &wanted.Privileges[0].Luid) &&
         OpenProcessToken(process, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Put()) &&
         AdjustTokenPrivileges(token.Get(), FALSE, &wanted, 0, nullptr, nullptr) &&
         GetLastError() != ERROR_NOT_ALL_ASSIGNED;
}

UniqueHandle StartProgram(const std::wstring& path, std::wstring commandLine,
                          std::optional<WORD> showCommand) {
  if (path.empty()) return {};
  if (commandLine.empty()) commandLine = QuoteArgument(path);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (showCommand) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = *showCommand;
  }
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &started)) {
    return {};
  }
  const UniqueHandle mainThread{started.hThread};
  return UniqueHandle{started.hProcess};
}

}  // namespace kelozipto
