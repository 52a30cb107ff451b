#include "base/system_facts.h"

#include <windows.h>

#include <cstdint>

#include <doctest/doctest.h>

#include "base/files.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "support/recording_window.h"

namespace kelozipto::test {
namespace {

OSVERSIONINFOEXW NtVersion(DWORD major, DWORD minor) {
  OSVERSIONINFOEXW version{};
  version.dwMajorVersion = major;
  version.dwMinorVersion = minor;
  version.dwPlatformId = VER_PLATFORM_WIN32_NT;
  return version;
}

TEST_CASE("Each Windows version has its class and flags") {
  const struct {
    DWORD major, minor;
    int versionClass;
    DWORD flagsOn64Bits;
  } cases[] = {{5, 0, 1, 1},  {5, 2, 3, 1},  {5, 3, -1000, 1},  {6, 0, 4, 18},
               {6, 1, 5, 20}, {6, 2, 6, 24}, {6, 3, -1000, 16}, {10, 0, 1000, 16}};
  for (const auto& row : cases) {
    CHECK(OsVersionClassOf(NtVersion(row.major, row.minor)) == row.versionClass);
    CHECK(OsFlagsOf(NtVersion(row.major, row.minor), true) == row.flagsOn64Bits);
  }
  CHECK(OsFlagsOf(NtVersion(6, 1), false) == 4);
  CHECK(OsVersionClassOf({}) == -1000);
}

TEST_CASE("The kernel file raises the version, and never lowers it") {
  const OSVERSIONINFOEXW raised = RaiseToKernelVersion(NtVersion(6, 2), {10, 0, 19041, 1});
  CHECK(raised.dwMajorVersion == 10);
  CHECK(raised.dwMinorVersion == 0);
  CHECK(raised.dwBuildNumber == 19041);
  CHECK(RaiseToKernelVersion(NtVersion(10, 0), {6, 3, 9600, 0}).dwMajorVersion == 10);

  // Windows 8.1 and later tell a program without a manifest that they are 6.2.
  CHECK(IsWin8OrLater() == (GetOsVersionClass() >= 6));
  CHECK(IsVistaOrLater() == (GetOsVersionClass() >= 4));
}

TEST_CASE("A load's level depends on the machine's memory") {
  const struct {
    std::uint64_t memory;
    int firstOfLevel1, firstOfLevel2;
  } cases[] = {
      {2 * kGiB, 96, 100}, {2 * kGiB + 1, 91, 100}, {4 * kGiB, 91, 100}, {4 * kGiB + 1, 81, 96}};
  for (const auto& row : cases) {
    CAPTURE(row.memory);
    CHECK(GetLoadLevel(row.firstOfLevel1 - 1, row.memory) == 0);
    CHECK(GetLoadLevel(row.firstOfLevel1, row.memory) == 1);
    CHECK(GetLoadLevel(row.firstOfLevel2 - 1, row.memory) == 1);
    CHECK(GetLoadLevel(row.firstOfLevel2, row.memory) == 2);
  }

  const MemoryLoad load = MemoryLoadOf(8 * kGiB, kGiB);
  CHECK(load.usedBytes == 7 * kGiB);
  CHECK(load.percent == 87);
  CHECK(load.level == 1);
  CHECK(MemoryLoadOf(0, 0).percent == 1);
}

TEST_CASE("Few processors or little memory make a machine low-end") {
  const struct {
    DWORD processors;
    std::uint64_t memory;
    bool lowEnd;
  } cases[] = {{3, 64 * kGiB, true}, {4, 7 * kGiB - 1, true},  {4, 7 * kGiB, false},
               {8, 4 * kGiB, true},  {5, 4 * kGiB + 1, false}, {4, 0, false}};
  for (const auto& row : cases) {
    CAPTURE(row.processors);
    CAPTURE(row.memory);
    CHECK(IsLowConfigMachine(row.processors, row.memory) == row.lowEnd);
  }
}

TEST_CASE("This process is under WOW64 on a 64-bit system, as is any that cannot be opened") {
  CHECK(IsWow64ProcessId(GetCurrentProcessId()) == Is64BitOs());
  CHECK(IsWow64ProcessId(0xFFFFFFF0));
  CHECK(FileExists(JoinPath(GetNativeSystemDirectory(), L"kernel32.dll")));
}

TEST_CASE("The real system folder shows only inside a scope without redirection") {
  const std::wstring marker = JoinPath(SystemFolder(), L"native.marker");
  {
    const NoFsRedirectionScope outer;
    { const NoFsRedirectionScope inner; }
    FsRedirectionState neverDisabled;
    RevertWow64FsRedirection(neverDisabled);
    REQUIRE(WriteBufferToFile(marker, "x"));
  }
  CHECK(FileExists(marker) == !Is64BitOs());
}

TEST_CASE("Game mode is on only when the protection's window answers 1") {
  CHECK_FALSE(QueryWardexGameMode());

  RecordingWindow protection{L"KeloxWardexClass"};
  protection.Answer(0x905, 1);
  // A busy machine can miss the short limit on the answer.
  CHECK(WaitUntil(QueryWardexGameMode));
  CHECK(protection.Received().front().wParam == 24);

  protection.Answer(0x905, 2);
  CHECK_FALSE(QueryWardexGameMode());
}

}  // namespace
}  // namespace kelozipto::test
