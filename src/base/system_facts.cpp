#include "base/system_facts.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

#include "base/clock.h"
#include "base/handle.h"
#include "base/library.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/window.h"

namespace kelozipto {
namespace {

constexpr wchar_t kKernel32[] = L"kernel32.dll";
constexpr wchar_t kNtdll[] = L"ntdll.dll";

constexpr auto kStatusUnsuccessful = static_cast<LONG>(0xC0000001);
constexpr ULONG kProcessImageFileNameClass = 27;
constexpr ULONG kSystemProcessInformationClass = 5;
constexpr ULONG kSystemTimeOfDayClass = 3;

// The start of what the system answers, in file time units; every version has these fields.
struct TimeOfDay {
  std::int64_t bootTime;
  std::int64_t currentTime;
};

constexpr int kUnknownVersionClass = -1000;
constexpr int kOtherMajorVersionClass = 1000;
constexpr DWORD kLastKnownMinorVersion = 2;

constexpr DWORD kWindows5Flag = 1;
constexpr DWORD kWindows6Flags[] = {2, 4, 8};  // By minor version.
constexpr DWORD k64BitFlag = 16;

// The loads at which levels 1 and 2 begin. A small machine is nearly full all the time.
struct LoadThresholds {
  std::uint64_t maxMemory;
  int level1;
  int level2;
};
constexpr LoadThresholds kLoadThresholds[] = {
    {2 * kGiB, 96, 100}, {4 * kGiB, 91, 100}, {std::numeric_limits<std::uint64_t>::max(), 81, 96}};

constexpr wchar_t kWardexWindowClass[] = L"KeloxWardexClass";
constexpr UINT kWardexQueryMessage = 0x905;
constexpr WPARAM kWardexGameModeQuery = 24;
constexpr auto kWardexAnswerWait = 200ms;

// A UNICODE_STRING with room for its text behind it.
struct ImageNameAnswer {
  USHORT lengthBytes;
  USHORT capacityBytes;
  wchar_t* text;
  wchar_t storage[MAX_PATH];
};
static_assert(sizeof(ImageNameAnswer) == 528);

DWORD VersionRank(DWORD major, DWORD minor) { return major * 10 + minor; }

DWORD VersionRank(const OSVERSIONINFOEXW& version) {
  return VersionRank(version.dwMajorVersion, version.dwMinorVersion);
}

bool IsNt(const OSVERSIONINFOEXW& version) { return version.dwPlatformId == VER_PLATFORM_WIN32_NT; }

// All zero when `query` is missing or answers other than `success`.
template <class Query, class Result>
OSVERSIONINFOEXW QueryVersion(Query* query, Result success) {
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!query || query(reinterpret_cast<OSVERSIONINFOW*>(&version)) != success) return {};
  return version;
}

bool IsWow64ByOldCall(HANDLE process) {
  static auto* const isWow64Process =
      FindSystemFunction<BOOL WINAPI(HANDLE, BOOL*)>(kKernel32, "IsWow64Process");
  BOOL wow64 = FALSE;
  return isWow64Process && isWow64Process(process, &wow64) && wow64;
}

std::optional<FileVersion> ReadKernelVersion(bool underWow64) {
  const std::wstring windows = WindowsFolder();
  if (windows.empty()) return std::nullopt;
  const std::wstring path =
      JoinPath(windows, underWow64 ? L"SysNative\\ntoskrnl.exe" : L"System32\\ntoskrnl.exe");
  const UniqueModule kernel{LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)};
  return kernel ? ReadVersionResource(kernel.Get()) : std::nullopt;
}

OSVERSIONINFOEXW FindTrueVersion() {
  OSVERSIONINFOEXW version = ReportedOsVersion();
  const bool underWow64 = IsWow64ByOldCall(GetCurrentProcess());
  if (version.dwMajorVersion == 5 && underWow64) return version;

  const OSVERSIONINFOEXW fromNtdll =
      QueryVersion(FindSystemFunction<LONG NTAPI(OSVERSIONINFOW*)>(kNtdll, "RtlGetVersion"), 0);
  if (VersionRank(fromNtdll) > VersionRank(version)) version = fromNtdll;

  const auto kernel = ReadKernelVersion(underWow64);
  return kernel ? RaiseToKernelVersion(version, *kernel) : version;
}

SYSTEM_INFO NativeSystemInfo() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  return info;
}

// All zero when it cannot be read.
MEMORYSTATUSEX QueryMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status : MEMORYSTATUSEX{};
}

struct RedirectionCalls {
  BOOL(WINAPI* disable)(void**);
  BOOL(WINAPI* revert)(void*);
};

// Found together, since no library may be loaded between the two calls.
const RedirectionCalls& Redirection() {
  static const RedirectionCalls calls{
      FindSystemFunction<decltype(calls.disable)>(kKernel32, "Wow64DisableWow64FsRedirection"),
      FindSystemFunction<decltype(calls.revert)>(kKernel32, "Wow64RevertWow64FsRedirection")};
  return calls;
}

}  // namespace

const COSVersionCheck& COSVersionCheck::Instance() {
  static const COSVersionCheck instance;
  return instance;
}

COSVersionCheck::COSVersionCheck() : version_(FindTrueVersion()) {}

OSVERSIONINFOEXW RaiseToKernelVersion(OSVERSIONINFOEXW version, const FileVersion& kernel) {
  if (VersionRank(kernel.major, kernel.minor) > VersionRank(version)) {
    version.dwMajorVersion = kernel.major;
    version.dwMinorVersion = kernel.minor;
    version.dwBuildNumber = kernel.build;
  }
  return version;
}

const OSVERSIONINFOEXW& ReportedOsVersion() {
  static const OSVERSIONINFOEXW version = QueryVersion(GetVersionExW, TRUE);
  return version;
}

int GetOsVersionClass() { return OsVersionClassOf(ReportedOsVersion()); }

int OsVersionClassOf(const OSVERSIONINFOEXW& version) {
  if (!IsNt(version)) return kUnknownVersionClass;
  if (version.dwMajorVersion != 5 && version.dwMajorVersion != 6) return kOtherMajorVersionClass;
  if (version.dwMinorVersion > kLastKnownMinorVersion) return kUnknownVersionClass;
  return (version.dwMajorVersion == 5 ? 1 : 4) + static_cast<int>(version.dwMinorVersion);
}

DWORD GetOsFlags() { return OsFlagsOf(ReportedOsVersion(), Is64BitOs()); }

DWORD OsFlagsOf(const OSVERSIONINFOEXW& version, bool is64Bit) {
  if (version.dwMajorVersion == 5) return kWindows5Flag;
  const bool hasFlag = IsNt(version) && version.dwMajorVersion == 6 &&
                       version.dwMinorVersion <= kLastKnownMinorVersion;
  return (is64Bit ? k64BitFlag : 0) | (hasFlag ? kWindows6Flags[version.dwMinorVersion] : 0);
}

bool IsVistaOrLater() {
  const OSVERSIONINFOEXW& version = ReportedOsVersion();
  return IsNt(version) && version.dwMajorVersion >= 6;
}

bool IsWin8OrLater() {
  return VersionRank(COSVersionCheck::Instance().GetVersionInfo()) >= VersionRank(6, 2);
}

bool IsWin10() { return COSVersionCheck::Instance().GetVersionInfo().dwMajorVersion == 10; }

bool Is64BitOs() {
  const WORD architecture = NativeSystemInfo().wProcessorArchitecture;
  return architecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         architecture == PROCESSOR_ARCHITECTURE_IA64;
}

bool IsWow64ProcessHandle(HANDLE process) {
  static auto* const isWow64Process2 =
      FindSystemFunction<BOOL WINAPI(HANDLE, USHORT*, USHORT*)>(kKernel32, "IsWow64Process2");
  if (!isWow64Process2) return IsWow64ByOldCall(process);
  USHORT processMachine = IMAGE_FILE_MACHINE_UNKNOWN;
  USHORT nativeMachine = IMAGE_FILE_MACHINE_UNKNOWN;
  return isWow64Process2(process, &processMachine, &nativeMachine) &&
         processMachine != IMAGE_FILE_MACHINE_UNKNOWN;
}

bool IsWow64ProcessId(DWORD pid) {
  const UniqueHandle process = OpenProcessForReading(pid);
  return !process || IsWow64ProcessHandle(process.Get());
}

std::wstring GetNativeSystemDirectory() {
  const std::wstring system = SystemFolder();
  return IsWow64ProcessHandle(GetCurrentProcess()) ? JoinPath(system, L"..\\sysnative") : system;
}

void DisableWow64FsRedirection(FsRedirectionState& state) {
  if (state.disabled || !Is64BitOs()) return;
  const RedirectionCalls& calls = Redirection();
  state.disabled = calls.disable && calls.revert && calls.disable(&state.oldValue);
}

void RevertWow64FsRedirection(FsRedirectionState& state) {
  if (std::exchange(state.disabled, false)) Redirection().revert(state.oldValue);
}

DWORD GetProcessorCount() { return NativeSystemInfo().dwNumberOfProcessors; }

std::uint64_t GetTotalPhysMemory() {
  static constinit std::atomic<std::uint64_t> total = 0;
  if (total == 0) total = QueryMemory().ullTotalPhys;
  return total;
}

int GetLoadLevel(std::int64_t value, std::uint64_t totalMemory) {
  const LoadThresholds& thresholds = *std::ranges::find_if(
      kLoadThresholds, [=](const LoadThresholds& row) { return totalMemory <= row.maxMemory; });
  if (value >= thresholds.level2) return 2;
  return value >= thresholds.level1 ? 1 : 0;
}

std::uint64_t GetAvailablePhysMemory() { return QueryMemory().ullAvailPhys; }

MemoryLoad GetMemoryLoadLevel() {
  const MEMORYSTATUSEX memory = QueryMemory();
  return MemoryLoadOf(memory.ullTotalPhys, memory.ullAvailPhys);
}

MemoryLoad MemoryLoadOf(std::uint64_t totalMemory, std::uint64_t availableMemory) {
  const std::uint64_t used = totalMemory - std::min(availableMemory, totalMemory);
  const auto percent = static_cast<DWORD>(totalMemory == 0 ? 1 : used * 100 / totalMemory);
  return {used, GetLoadLevel(percent, totalMemory), percent};
}

bool IsLowConfigCached() {
  static const bool lowEnd = IsLowConfigMachine(GetProcessorCount(), GetTotalPhysMemory());
  return lowEnd;
}

bool IsLowConfigMachine(DWORD processors, std::uint64_t totalMemory) {
  if (processors < 4) return true;
  if (totalMemory == 0) return false;
  // A machine sold with 8 GiB shows up to 1 GiB less.
  return totalMemory <= 4 * kGiB || (processors == 4 && totalMemory < 7 * kGiB);
}

std::optional<std::wstring> QueryProcessImageFileName(HANDLE process) {
  static auto* const query = FindSystemFunction<LONG NTAPI(HANDLE, ULONG, void*, ULONG, ULONG*)>(
      kNtdll, "ZwQueryInformationProcess");
  ImageNameAnswer answer{};
  ULONG needed = 0;
  if (!query || query(process, kProcessImageFileNameClass, &answer, sizeof answer, &needed) < 0) {
    return std::nullopt;
  }
  const std::size_t length = answer.lengthBytes / sizeof(wchar_t);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  return std::wstring{answer.text, length};
}

LONG QuerySystemInformation(ULONG informationClass, std::span<std::uint8_t> buffer,
                            ULONG& neededBytes) {
  static auto* const query = FindSystemFunction<LONG NTAPI(ULONG, void*, ULONG, ULONG*)>(
      kNtdll, "ZwQuerySystemInformation");
  if (!query) return kStatusUnsuccessful;
  return query(informationClass, buffer.data(), buffer.size(), &neededBytes);
}

LONG QuerySystemProcessInfo(std::span<std::uint8_t> buffer, ULONG& neededBytes) {
  return QuerySystemInformation(kSystemProcessInformationClass, buffer, neededBytes);
}

std::optional<Milliseconds> UptimeFromBootTime() {
  TimeOfDay time{};
  ULONG written = 0;
  const std::span bytes{reinterpret_cast<std::uint8_t*>(&time), sizeof time};
  if (QuerySystemInformation(kSystemTimeOfDayClass, bytes, written) < 0 ||
      time.currentTime < time.bootTime) {
    return std::nullopt;
  }
  return Milliseconds{(time.currentTime - time.bootTime) / kFileTimeUnitsPerMillisecond};
}

bool QueryWardexGameMode() {
  return SendWithTimeout(FindWindowW(kWardexWindowClass, nullptr), kWardexQueryMessage,
                         kWardexGameModeQuery, 0, SMTO_BLOCK, kWardexAnswerWait) == 1;
}

}  // namespace kelozipto
