#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include <doctest/doctest.h>

#include "base/library.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/scope_exit.h"
#include "base/system_facts.h"
#include "suite/command_line_64.h"
#include "suite/drive_test.h"
#include "suite/event_channel.h"
#include "suite/hips_log.h"
#include "suite/ipc_service.h"
#include "suite/machine_id.h"
#include "suite/resident_library.h"
#include "suite/residual_switch.h"
#include "suite/service_start_type.h"
#include "suite/suite_versions.h"
#include "support/siblings.h"

namespace kelozipto::test {
namespace {

TEST_CASE("features follow the versions of the suite's files") {
  CHECK(ReadPromptSupport().types);
  CHECK(CompanionsSupportSlowWindows());
  CHECK(ReadSuiteVersion() == L"12.0.0.1001");

  const MissingSibling plugin{L"wardex\\netm.tpi"};
  CHECK_FALSE(ReadPromptSupport().actions);
  for (const WORD revision : {6304, 6305, 6459, 6460}) {
    plugin.ReplaceWithVersion({12, 0, 0, revision});
    CHECK(ReadPromptSupport().actions == (revision >= 6305));
    CHECK(ReadPromptSupport().types == (revision >= 6460));
  }

  for (const auto& [file, tooOld] :
       {std::pair{L"netmon\\netmpgame.dll", FileVersion{1, 0, 3, 3174}},
        {L"netmon\\netmpoptm.dll", FileVersion{1, 0, 2, 3070}}}) {
    const MissingSibling companion{file};
    companion.ReplaceWithVersion(tooOld);
    CHECK_FALSE(CompanionsSupportSlowWindows());
  }
}

TEST_CASE("the machine identifier is read as soon as its library is there, and then kept") {
  {
    const MissingSibling library{L"ZireVidify.dll"};
    CHECK(GetMachineId().empty());
  }
  const std::wstring id = GetMachineId();
  CHECK(id.size() == 32);
  CHECK(GetModuleHandleW(L"ZireVidify.dll") == nullptr);
  const MissingSibling library{L"ZireVidify.dll"};
  CHECK(GetMachineId() == id);
}

TEST_CASE("a library looked for at the start stays missing when its file appears later") {
  constexpr wchar_t kLate[] = L"netmon\\late.dll";
  const auto finds = [](const StartLibrary& library) {
    return library.Find<ChangeServiceTypeByNameFunction>("ChangeServiceTypeByName") != nullptr;
  };
  StartLibrary missing{kLate};
  CHECK_FALSE(missing.Load());
  REQUIRE(CopyFileW(MakeSuitePath(L"netmon\\KeloSysOpt.dll").c_str(), MakeSuitePath(kLate).c_str(),
                    TRUE));
  CHECK_FALSE(missing.Load());
  CHECK_FALSE(finds(missing));

  StartLibrary present{kLate};
  CHECK_FALSE(finds(present));
  REQUIRE(present.Load());
  const MissingSibling gone{kLate};
  CHECK(present.Load());
  CHECK(finds(present));
}

TEST_CASE("the drive test answers for the letter that it is given") {
  SetSolidState(L'C', true);
  SetSolidState(L'D', false);
  {
    const MissingSibling library{L"Appvault\\KeloOpt.dll"};
    CHECK_FALSE(CheckSSDEx(L'C'));
  }
  CHECK(CheckSSDEx(L'C'));
  CHECK_FALSE(CheckSSDEx(L'D'));
}

TEST_CASE("the IPC object is created once its server is there") {
  IUnknown* object = nullptr;
  CHECK(CreateInprocObject(MakeSuitePath(L"Zirevid.dll"), &object) == E_FAIL);
  {
    const MissingSibling server{L"ipc\\ipcService.dll"};
    CHECK_FALSE(EnsureIpcService());
  }
  CHECK(EnsureIpcService());
}

TEST_CASE("the residual switch reaches its library only when the host has loaded it") {
  SetGroupResidualNotifySwitch(1);
  UniqueModule library = LoadLibraryByPath(MakeModulePath(L"lanplay.dll"));
  SetGroupResidualNotifySwitch(2);
  library.Reset();
  SetGroupResidualNotifySwitch(3);
  CHECK(ReadSiblingLog(kResidualSwitchLog) == std::vector<std::wstring>{L"2"});
}

TEST_CASE("the HIPS log is read with the creator that belongs to its library's version") {
  CHECK_FALSE(HipsLog::Open());
  WriteHipsLog("5000000000 a|Bundle:12|\r\nnonsense\n7 " + std::string(3000, 'x'));
  const auto checkReads = [](bool withSession) {
    const HipsLog log = HipsLog::Open().value();
    CHECK(log.UsesSession() == withSession);
    std::vector<HipsLogEvent> events;
    CHECK(log.ReadEntries(9, [&](const HipsLogEvent& event) { events.push_back(event); }));
    REQUIRE(events.size() == 2);
    CHECK(events[0].unixTime == 5'000'000'000);
    CHECK(events[0].text == L"a|Bundle:12|");
    CHECK(events[1].text.size() == 2051);
  };
  checkReads(true);
  FreeLibrary(GetModuleHandleW(L"HipsLog.dll"));
  const MissingSibling library{L"ipc\\HipsLog.dll"};
  library.ReplaceWithVersion({1, 0, 0, 1030});
  checkReads(false);
}

TEST_CASE("an open channel takes events, and its plug-in goes with the last owner") {
  {
    const MissingSibling plugin{L"wardex\\Trailmend.tpi"};
    CHECK_FALSE(EventChannel::Load());
  }
  auto channel = EventChannel::Load();
  REQUIRE(channel);
  SetChannelRefusing(true);
  CHECK_FALSE(channel->Init());
  SetChannelRefusing(false);
  REQUIRE(channel->Init());

  const EvtPubPair pairs[] = {{L"type", L"a\tb\n%09捆"}, {L"gpu", L""}};
  channel->Write(pairs);
  CHECK(ReadChannelEvents() ==
        std::vector<ChannelEvent>{ChannelEvent{{L"type", L"a\tb\n%09捆"}, {L"gpu", L""}}});
  channel.reset();
  CHECK(GetModuleHandleW(L"Trailmend.tpi") == nullptr);
}

TEST_CASE(
    "a 64-bit process's command line is cut to its buffer, or empty where it cannot be read") {
  if (!Is64BitOs()) return;
  const std::wstring commandLine = L"cmd.exe /k rem " + std::wstring(300, L'x');
  const UniqueHandle process = StartProgram(L"C:\\windows\\sysnative\\cmd.exe", commandLine);
  REQUIRE(process);
  const ScopeExit end{[&] { TerminateProcess(process.Get(), 0); }};
  const bool readable =
      FindSystemFunction<void()>(L"ntdll.dll", "NtWow64QueryInformationProcess64") != nullptr;
  CHECK(Load64BitProxyLibrary());
  CHECK(GetCommandLine64(process.Get()) == commandLine.substr(0, readable ? MAX_PATH - 1 : 0));
}

}  // namespace
}  // namespace kelozipto::test
