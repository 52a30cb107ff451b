#include "monitor/process_sampler.h"

#include <algorithm>
#include <vector>

#include <doctest/doctest.h>

#include "base/scope_exit.h"
#include "host/standin_host.h"
#include "monitor/process_image.h"
#include "monitor/process_path_cache.h"
#include "suite/snapshot_provider.h"
#include "support/sample_program.h"

namespace kelozipto::test {
namespace {

std::optional<ProcessInfo> Find(const std::vector<ProcessInfo>& processes, DWORD pid) {
  const auto found = std::ranges::find(processes, pid, &ProcessInfo::pid);
  if (found == processes.end()) return std::nullopt;
  return *found;
}

TEST_CASE("the list tells each process's identity, image, parent and window state") {
  const SampleProgram shown{L"Shown Program.exe"};
  const SampleProgram tool{L"tool.exe", {sample::kToolWindow, sample::kHung}};
  const SampleProgram hung{L"hung.exe", {sample::kHung}};
  REQUIRE(WaitUntil([&] { return IsHungAppWindow(hung.Window()); }));

  const auto processes = CProcessSampler{}.BuildProcessList();
  const ProcessInfo info = Find(processes, shown.Pid()).value();
  CHECK(info.Identity() == shown.Identity());
  CHECK(info.name == L"Shown Program.exe");
  CHECK(info.path == shown.Path());
  CHECK(info.parentPid == GetCurrentProcessId());
  CHECK(info.hasVisibleWindow);
  CHECK_FALSE(info.hasHungWindow);
  CHECK(Find(processes, hung.Pid()).value().hasHungWindow);
  CHECK_FALSE(Find(processes, tool.Pid()).value().hasVisibleWindow);
  CHECK_FALSE(Find(processes, tool.Pid()).value().hasHungWindow);
}

TEST_CASE("a process that ends after the snapshot stays in the pooled list only") {
  std::optional<SampleProgram> brief;
  DWORD pid = 0;
  CProcessSampler sampler{[&] {
    pid = brief.emplace(L"brief.exe", Arguments{sample::kNoWindow}).Pid();
    auto list = SystemProcessList::Take();
    brief.reset();
    Require(WaitUntil([&] { return !ProcessExists(pid); }), "see the process go");
    return list;
  }};
  const auto plain = sampler.BuildProcessList();
  CHECK_FALSE(Find(plain, pid));
  const auto pooled = sampler.BuildProcessListPooled();
  CHECK(std::ranges::any_of(pooled, [&](const auto& record) { return record->pid == pid; }));
}

TEST_CASE("without the system's list the processes are walked, and show no window state") {
  const SampleProgram shown{L"walked.exe"};
  const auto processes = CProcessSampler{[] { return std::nullopt; }}.BuildProcessList();
  const ProcessInfo info = Find(processes, shown.Pid()).value();
  CHECK(info.Identity() == shown.Identity());
  CHECK(info.path == shown.Path());
  CHECK(info.parentPid == GetCurrentProcessId());
  CHECK(info.memory > 0);
  CHECK_FALSE(info.hasVisibleWindow);
  CHECK(std::ranges::none_of(processes, IsSystemPid, &ProcessInfo::pid));
}

TEST_CASE("a path is resolved once for a process, and never given to another with its id") {
  int lookups = 0;
  ProcessPathCache cache{[&](DWORD) { return std::to_wstring(++lookups); }};
  const ProcessIdentity self = IdentifyProcess(GetCurrentProcessId());
  CHECK(cache.PathOf(self, L"a.exe") == L"1");
  CHECK(cache.PathOf(self, L"A.EXE") == L"1");
  CHECK(cache.PathOf({self.pid, self.creationTime - 1}, L"a.exe").empty());
  CHECK(cache.PathOf(self, L"b.exe") == L"2");

  cache.KeepOnly({self.pid});
  CHECK(cache.PathOf(self, L"b.exe") == L"2");
  cache.KeepOnly({});
  CHECK(cache.PathOf(self, L"b.exe") == L"3");
}

TEST_CASE("the top memory process is the first named one with the most private memory") {
  const SystemProcess processes[] = {
      {.pid = 0, .imageName = L"idle", .privateWorkingSet = 9ull << 32},
      {.pid = 12, .privateWorkingSet = 9ull << 32},
      {.pid = 16, .imageName = L"empty.exe"},
      {.pid = 20, .imageName = L"large.exe", .privateWorkingSet = 0xFFFF'FFFF},
      {.pid = 24, .imageName = L"huge.exe", .privateWorkingSet = 1ull << 32},
      {.pid = 28, .imageName = L"tie.exe", .privateWorkingSet = 1ull << 32}};
  CHECK(FindTopMemoryProcess(processes) == &processes[4]);
  CHECK_FALSE(FindTopMemoryProcess(std::span{processes}.first(3)));
}

TEST_CASE("names and paths come from the host's list first, and from the system otherwise") {
  const SampleProgram real{L"Real.exe", {sample::kNoWindow}};
  constexpr DWORD kHiddenPid = 0x7FFF'FFF0;
  StandinHost host;
  host.ListOnly({{.pid = 4, .imagePath = L"System"},
                 {.pid = kHiddenPid, .imagePath = L"D:\\Hidden.exe"},
                 {.pid = kHiddenPid + 4, .imagePath = L"E:\\HIDDEN.EXE"}});
  REQUIRE(CProcessSnapshotProvider::Instance().AttachADInterface(&host));
  const ScopeExit detach{[] { CProcessSnapshotProvider::Instance().AttachADInterface(nullptr); }};

  CHECK(GetProcessImagePath(kHiddenPid) == L"D:\\Hidden.exe");
  CHECK(GetProcessBaseName(kHiddenPid) == L"Hidden.exe");
  CHECK(GetProcessImagePath(real.Pid()) == real.Path());
  CHECK(GetProcessBaseName(real.Pid()) == L"Real.exe");
  CHECK(GetProcessImagePath(kHiddenPid + 8).empty());
  CHECK(GetProcessBaseName(kHiddenPid + 8).empty());

  CHECK(IsProcessNameRunning(L"hidden.EXE"));
  CHECK_FALSE(IsProcessNameRunning(L"hidden"));
  CHECK(CountProcessesByName().value() == std::map<std::wstring, DWORD>{{L"hidden.exe", 2}});
}

}  // namespace
}  // namespace kelozipto::test
