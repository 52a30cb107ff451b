#include <windows.h>

#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/system_facts.h"
#include "kelozipto/records.h"
#include "optimise/memory_cleaning.h"
#include "optimise/process_protection.h"
#include "optimise/working_sets.h"
#include "support/sample_program.h"

namespace kelozipto::test {

TEST_CASE("Protection goes by the image, whichever process had the id before") {
  ProcessProtection protection{[](const std::wstring& path) {
    return path.ends_with(L"NOTEPAD.exe") || path.ends_with(L"spoolsv.exe");
  }};
  const std::wstring system = SystemFolder();
  const struct {
    DWORD pid;
    std::wstring path;
    bool isProtected;
  } cases[] = {
      {4, L"D:\\tools\\a.exe", true},
      {1234, L"D:\\tools\\a.exe", false},
      {1234, L"", true},
      {1234, system + L"\\LSASS.exe", true},
      {1234, system + L"\\NOTEPAD.exe", false},
      {1234, GetNativeSystemDirectory() + L"\\svchost.exe", true},
      {1234, L"D:\\tools\\svchost.exe", false},
      {1234, system + L"\\spoolsv.exe", true},
      {1234, system + L"x\\svchost.exe", false},
  };
  for (const auto& row : cases) {
    CAPTURE(row.path);
    CHECK(protection.IsProtected(row.pid, row.path) == row.isProtected);
    CHECK(protection.IsProtected(row.pid, row.path) == row.isProtected);
  }
}

TEST_CASE("Games and protected processes keep their working sets") {
  CHECK(MayTrimWorkingSet(1234, L"D:\\Games\\editor.exe"));
  CHECK_FALSE(MayTrimWorkingSet(1234, L"D:\\Games\\Steam\\STEAM.exe"));
  CHECK_FALSE(MayTrimWorkingSet(1234, L"gta5.exe"));
  CHECK_FALSE(MayTrimWorkingSet(1234, SystemFolder() + L"\\winlogon.exe"));
}

TEST_CASE("The program in front is spared, and a topmost window does not count as in front") {
  const SampleProgram behind{L"behind.exe"};
  const SampleProgram front{L"front.exe"};
  const SampleProgram toolbar{L"toolbar.exe"};
  REQUIRE(SetWindowPos(toolbar.Window(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  ProcessPaths processes;
  for (const auto* program : {&behind, &front, &toolbar}) {
    processes[program->Pid()] = program->Path();
  }

  CHECK(SpareFrontProgram(processes) == front.Path());
  CHECK_FALSE(processes.contains(front.Pid()));
  CHECK_FALSE(SpareFrontProgram(processes));
  CHECK(processes.size() == 2);
}

TEST_CASE("Each Windows gets the memory commands that it knows, in their order") {
  using Commands = std::vector<MemoryCommand>;
  constexpr DWORD kAll = 0x3F;
  const Commands all = {{0x82, {0, 0, 0}}, {0x15, {0, 0, 0, ~0ul, ~0ul, 0, 0, 0, 0}},
                        {0x50, {2}},       {0x50, {5}},
                        {0x50, {4}},       {0x50, {3}}};
  CHECK((PlanMemoryCommands(kAll, {true, true}) == all));
  CHECK((PlanMemoryCommands(kAll, {true, false}) == Commands{all.begin() + 1, all.end()}));
  CHECK((PlanMemoryCommands(kAll, {false, false}) == Commands{all[1]}));
  CHECK((PlanMemoryCommands(kPurgeStandby, {true, true}) == Commands{all[4]}));
  CHECK(PlanMemoryCommands(0, {true, true}).empty());
}

}  // namespace kelozipto::test
