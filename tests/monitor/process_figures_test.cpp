#include <algorithm>
#include <span>

#include <doctest/doctest.h>

#include "base/library.h"
#include "base/numbers.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "monitor/process_command_line.h"
#include "monitor/process_io_totals.h"
#include "monitor/process_memory.h"
#include "monitor/process_sampler.h"
#include "suite/command_line_64.h"
#include "support/sample_program.h"
#include "support/test_clock.h"

namespace kelozipto::test {
namespace {

constexpr DWORD kNoSuchPid = 0x7FFF'FFF0;

// A scripted process. Every third page is shared.
struct WorkingSet {
  ULONG_PTR pages;
  ULONG_PTR growthPerQuery;
};

BOOL WINAPI QueryScriptedWorkingSet(HANDLE process, void* buffer, DWORD bytes) {
  auto& set = *static_cast<WorkingSet*>(process);
  const std::span words{static_cast<ULONG_PTR*>(buffer), bytes / sizeof(ULONG_PTR)};
  words[0] = set.pages += set.growthPerQuery;
  SetLastError(ERROR_BAD_LENGTH);
  if (words.size() <= set.pages) return FALSE;
  for (ULONG_PTR i = 1; i <= set.pages; ++i) words[i] = i << 12 | (i % 3 == 0 ? 0x104 : 0x004);
  return TRUE;
}

TEST_CASE("only unshared pages count, also of a working set that grows while it is read") {
  const auto count = [](WorkingSet set) {
    return CountPrivatePages(&set, QueryScriptedWorkingSet);
  };
  CHECK(count({0, 0}) == 0u);
  CHECK(count({3000, 0}) == 2000u);
  CHECK(count({3000, 30}) == 2040u);
  CHECK_FALSE(count({3000, 1'000'000}));
}

TEST_CASE("the listed memory figure suits the system and stops at the 32-bit limit") {
  CHECK(GetPrivateWorkingSet(SystemProcess{.workingSet = 2, .privateWorkingSet = 1}) ==
        (IsVistaOrLater() ? 1 : 2));
  CHECK(GetPrivateWorkingSet(
            SystemProcess{.workingSet = 5 * kGiB, .privateWorkingSet = 4 * kGiB}) == MAXDWORD);
}

TEST_CASE("a scan keeps the figures of a process that ended, and measures one that is new") {
  std::optional<SampleProgram> early{std::in_place, L"early.exe", Arguments{HoldingMib(32)}};
  const DWORD earlyPid = early->Pid();
  const CProcessMemoryInfo memory;
  const SampleProgram late{L"late.exe", {HoldingMib(32)}};
  early.reset();

  CHECK(memory.GetProcessMemory(earlyPid) >= 32 * kMiB);
  CHECK(memory.GetProcessMemory(late.Pid()) >= 32 * kMiB);
  CHECK(memory.GetPrivateWorkingSet(late.Pid()) >= 32 * kMiB);
  CHECK(memory.GetProcessMemory(kNoSuchPid) == 0);
  CHECK(GetGdiObjectCount(kNoSuchPid) == 0);
}

TEST_CASE("the I/O totals serve for a second after the call that renewed them") {
  TestClock clock{Tick{MAXDWORD - 500}};
  ProcessIoTotals totals;
  CHECK_FALSE(totals.GetProcessIoMegabytes(GetCurrentProcessId()));
  const SampleProgram late{L"late.exe", {sample::kNoWindow}};
  clock.Advance(1000ms);
  CHECK(totals.GetProcessIoMegabytes(GetCurrentProcessId()));
  CHECK_FALSE(totals.GetProcessIoMegabytes(late.Pid()));
  clock.Advance(1ms);
  CHECK_FALSE(totals.GetProcessIoMegabytes(GetCurrentProcessId()));
  CHECK(totals.GetProcessIoMegabytes(late.Pid()));

  const auto figures =
      IoMegabytesOf({.readTransferCount = 1'572'864, .writeTransferCount = 5 * kGiB});
  CHECK(figures.read == 1);
  CHECK(figures.written == 5120);
}

TEST_CASE("a command line is read whole from a 32-bit process") {
  const SampleProgram program{L"talker.exe", {std::wstring(1000, L'\u4E2D')}};
  CHECK(ReadProcessCommandLine(program.Pid()) == program.CommandLine());
  CHECK(ReadProcessCommandLine(kNoSuchPid).empty());
}

TEST_CASE("the command line of a 64-bit process is read by the helper library") {
  if (!Is64BitOs()) return;
  const auto processes = CProcessSampler{}.BuildProcessList();
  const auto native = std::ranges::find(processes, L"services.exe", &ProcessInfo::name);
  REQUIRE(native != processes.end());
  // Nothing reads it until the library has been looked for.
  CHECK(ReadProcessCommandLine(native->pid).empty());
  REQUIRE(Load64BitProxyLibrary());
  // The stand-in needs a call that not every system has.
  if (!FindSystemFunction<void()>(L"ntdll.dll", "NtWow64QueryInformationProcess64")) return;
  CHECK(ContainsNoCase(ReadProcessCommandLine(native->pid), L"services.exe"));
}

}  // namespace
}  // namespace kelozipto::test
