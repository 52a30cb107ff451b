// Facts about the running system. Those that cannot change are found once. Any thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/clock.h"
#include "base/file_version.h"

namespace kelozipto {

// The true Windows version, also where the host's manifest or a compatibility layer hides it.
class COSVersionCheck {
 public:
  static const COSVersionCheck& Instance();

  COSVersionCheck();

  const OSVERSIONINFOEXW& GetVersionInfo() const { return version_; }

 private:
  OSVERSIONINFOEXW version_;
};

// `version`, with the kernel file's numbers when those are later.
OSVERSIONINFOEXW RaiseToKernelVersion(OSVERSIONINFOEXW version, const FileVersion& kernel);

// What GetVersionExW tells this process; all zero when it fails.
const OSVERSIONINFOEXW& ReportedOsVersion();

// Of the reported version: 1 to 3 for Windows 5.0 to 5.2, 4 to 6 for 6.0 to 6.2, 1000 for another
// major version, else -1000.
int GetOsVersionClass();
int OsVersionClassOf(const OSVERSIONINFOEXW& version);

// Of the reported version: 1 for Windows 5; else 2, 4 or 8 for 6.0, 6.1 or 6.2, plus 16 on 64 bits.
DWORD GetOsFlags();
DWORD OsFlagsOf(const OSVERSIONINFOEXW& version, bool is64Bit);

bool IsVistaOrLater();
bool IsWin8OrLater();
bool IsWin10();
bool Is64BitOs();

bool IsWow64ProcessHandle(HANDLE process);
// True also for a process that cannot be opened.
bool IsWow64ProcessId(DWORD pid);
// The real system folder as this process reaches it: "sysnative" under WOW64.
std::wstring GetNativeSystemDirectory();

struct FsRedirectionState {
  bool disabled = false;
  void* oldValue = nullptr;
};

void DisableWow64FsRedirection(FsRedirectionState& state);
void RevertWow64FsRedirection(FsRedirectionState& state);

// Lets this thread see the 64-bit system folder. Load no library meanwhile.
class [[nodiscard]] NoFsRedirectionScope {
 public:
  NoFsRedirectionScope() { DisableWow64FsRedirection(state_); }
  NoFsRedirectionScope(const NoFsRedirectionScope&) = delete;
  NoFsRedirectionScope& operator=(const NoFsRedirectionScope&) = delete;
  ~NoFsRedirectionScope() { RevertWow64FsRedirection(state_); }

 private:
  FsRedirectionState state_;
};

// Logical processors.
DWORD GetProcessorCount();
// In bytes; 0 when it cannot be read.
std::uint64_t GetTotalPhysMemory();
std::uint64_t GetAvailablePhysMemory();

// The level, 0 to 2, that a load in percent means on a machine with that much memory.
int GetLoadLevel(std::int64_t value, std::uint64_t totalMemory);

struct MemoryLoad {
  std::uint64_t usedBytes = 0;
  int level = 0;
  DWORD percent = 0;
};

MemoryLoad GetMemoryLoadLevel();
MemoryLoad MemoryLoadOf(std::uint64_t totalMemory, std::uint64_t availableMemory);

// Whether the machine counts as low-end. A `totalMemory` of 0 is unknown.
bool IsLowConfigCached();
bool IsLowConfigMachine(DWORD processors, std::uint64_t totalMemory);

// The image as a native path, "\Device\...".
std::optional<std::wstring> QueryProcessImageFileName(HANDLE process);
// One class of the system's information, with an NTSTATUS as the result. `neededBytes` is what was
// written, or on STATUS_INFO_LENGTH_MISMATCH what would have been, where the system says so.
LONG QuerySystemInformation(ULONG informationClass, std::span<std::uint8_t> buffer,
                            ULONG& neededBytes);
// The raw process list. SystemProcessList is the way to read it.
LONG QuerySystemProcessInfo(std::span<std::uint8_t> buffer, ULONG& neededBytes);

// The time since the boot that the system records, which it moves with the clock; for systems
// without the 64-bit tick count.
std::optional<Milliseconds> UptimeFromBootTime();

// Asks the real-time protection's window, for at most 200 ms, whether game mode is on.
bool QueryWardexGameMode();

}  // namespace kelozipto
