#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/handle.h"
#include "suite/kill_tools.h"
#include "suite/patchbell.h"
#include "suite/service_start_type.h"
#include "support/sample_program.h"
#include "support/sample_service.h"
#include "support/siblings.h"

namespace kelozipto::test {
namespace {

using Texts = std::vector<std::wstring>;

Texts SplitCommandLine(const std::wstring& commandLine) {
  int count = 0;
  const Unique<wchar_t**, LocalFree> arguments{CommandLineToArgvW(commandLine.c_str(), &count)};
  return Texts(arguments.Get(), arguments.Get() + count);
}

TEST_CASE("the kill tool ends the processes on its command line") {
  const SampleProgram victim{L"victim.exe", {sample::kNoWindow}};
  const std::wstring arguments = L" /kill=" + std::to_wstring(victim.Pid()) + L"|";
  {
    const MissingSibling tool{L"netmon\\Dozered.exe"};
    CHECK_FALSE(StartKillTool(arguments).Get());
  }
  REQUIRE(StartKillTool(arguments).Get());
  CHECK(victim.WaitForExit() == 99u);
  CHECK(ReadSiblingLog(kKillToolLog) == Texts{L"\"C:\\Suite\\netmon\\Dozered.exe\" " + arguments});
}

TEST_CASE("the force-kill library is loaded and asked only where deep scan is installed") {
  const SampleProgram victim{L"victim.exe", {sample::kNoWindow}};
  const DWORD pids[] = {victim.Pid()};
  {
    const MissingSibling marker{L"deepscan\\vexcore.dll"};
    CHECK_FALSE(RequestForceKill(pids));
  }
  CHECK_FALSE(RequestForceKill({}));
  CHECK(GetModuleHandleW(L"Zodeviro.dll") == nullptr);
  CHECK(victim.IsRunning());

  CHECK(RequestForceKill(pids));
  CHECK(victim.WaitForExit() == 99u);
}

TEST_CASE("the update notice starts with its plain command line") {
  REQUIRE(StartPatchbell({L"捆绑App", L"C:\\My Programs\\a.exe", 5'000'000'000}));
  REQUIRE(WaitUntil([] { return !ReadSiblingLog(kPatchbellLog).empty(); }));
  CHECK(ReadSiblingLog(kPatchbellLog) ==
        Texts{L"\"C:\\Suite\\Appvault\\Patchbell.exe\" /KTGA=tpv /KW=捆绑App /Brow=230 "
              L"/SDLGPATH=\"C:\\My Programs\\a.exe\" /softid=5000000000"});
}

TEST_CASE("neither a name nor a path can add arguments to the update notice") {
  const struct {
    std::wstring given;
    std::wstring received;
  } cases[] = {
      {L"", L""},
      {L"a /run=b", L"a /run=b"},
      {L"a\" /run=\"b", L"a /run=b"},
      {L"a\t/run=b\r\n", L"a/run=b"},
      {L"a\\", L"a\\"},
      {L"a b\\\"", L"a b\\"},
      {std::wstring{L"a\0b", 3}, L"ab"},
  };
  for (const auto& row : cases) {
    CHECK(
        SplitCommandLine(MakePatchbellCommandLine(L"C:\\A B\\p.exe", {row.given, row.given, 7})) ==
        Texts{L"C:\\A B\\p.exe", L"/KTGA=tpv", L"/KW=" + row.received, L"/Brow=230",
              L"/SDLGPATH=" + row.received, L"/softid=7"});
  }
}

TEST_CASE("a service's start type changes only through its library, once that is loaded") {
  const SampleService service{L"Updater"};
  ChangeServiceTypeByName(service.Name(), SERVICE_DISABLED);
  CHECK(service.StartType() == SERVICE_DEMAND_START);
  REQUIRE(LoadServiceTypeLibrary());
  ChangeServiceTypeByName(service.Name(), SERVICE_DISABLED);
  CHECK(service.StartType() == SERVICE_DISABLED);
}

}  // namespace
}  // namespace kelozipto::test
