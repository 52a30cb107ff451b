// The tray plug-in's notices and the teen mode, through the built DLL.
#include <windows.h>

#include <string>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/text.h"
#include "host/standin_host.h"
#include "model/prompt_record.h"
#include "model/suite_windows.h"
#include "monitor/process_sampler.h"
#include "support/sample_program.h"
#include "support/sample_service.h"
#include "support/siblings.h"
#include "system/listing_host.h"

namespace kelozipto::test {
namespace {

constexpr DWORD kUnusedPid = 0xFFFF0;
constexpr DWORD kTerminated = 99;

HostedProcess Describe(const SampleProgram& program) {
  return {program.Pid(), GetCurrentProcessId(), program.Path(), program.CommandLine()};
}

std::string QueryLog() { return ReadTextFile(MakeSuitePath(L"deepscan\\speedmem2.hg")); }

// Notices are worked off in order and their questions asked in turn, but the cloud hears of a
// marker in the same call as the questions queued beside it, and only then are their answers taken
// in. A second marker can be asked about only in a later call, so once the cloud hears of it, all
// notices before the first are done, and so are the answers to their questions.
void AwaitEarlierNotices(const StandinHost& tray, const std::string& marker) {
  for (const std::string& name : {marker, "then-" + marker}) {
    tray.NotifyStart({kUnusedPid, 0, L"C:\\Programs\\" + Utf8ToCString(name), L""});
    REQUIRE(WaitUntil([&] { return QueryLog().find(name) != std::string::npos; }));
  }
}

PromptRecord AwaitPrompt(const RecordingWindow& netmon) {
  return netmon.WaitForCount(1)[0].Record<PromptRecord>();
}

TEST_CASE("the teen mode flags the starts of programs that nobody has permitted") {
  WriteTextFile(MakeSuitePath(L"netmon\\whiteinternal.ini"), "[paths]\r\npath0=\\Drivers\\\r\n");
  ListingHost host;
  StandinHost tray;
  REQUIRE(host.InitTrayInterface(&tray));
  const RecordingWindow teenWindow;
  const std::wstring shell = JoinPath(WindowsFolder(), L"Explorer.exe");
  const auto start = [&](const std::wstring& path, const std::wstring& creator) {
    return tray.NotifyStart({kUnusedPid, 0, path, path}, creator);
  };
  CHECK(start(L"D:\\Games\\before.exe", shell) == kNoticePassed);

  // Switching it on reads the parents' list again.
  WriteTextFile(MakeSuitePath(L"netmon\\whiteprgs.ini"), "[School]\r\ndir=D:\\School\r\n");
  host.TeenModeChanged(1, teenWindow.Handle());
  host.Sync();

  const struct {
    std::wstring path;
    std::wstring creator;
    bool flagged;
  } starts[] = {
      {JoinPath(WindowsFolder(), L"notepad.exe"), shell, false},
      {L"C:\\ProgramData\\Package Cache\\setup.exe", shell, false},
      {L"D:\\drivers\\panel.exe", shell, false},
      {L"d:\\school\\maths.exe", shell, false},
      {L"D:\\Temp\\viewer.exe", L"D:\\School\\maths.exe", false},
      {MakeSuitePath(L"Razozada.exe"), shell, false},
      {MakeSuitePath(L"netmon\\KELOVARP.exe"), shell, true},
      {L"D:\\Games\\flagged-child.exe", L"D:\\Games\\launcher.exe", true},
  };
  for (const auto& [path, creator, flagged] : starts) {
    CAPTURE(path);
    CHECK(start(path, creator) == (flagged ? kNoticeFlaggedSinceVersion3 : kNoticePassed));
  }
  CHECK(tray.NotifyExit({kUnusedPid, 0, L"D:\\Games\\ended.exe", L""}) == kNoticePassed);
  host.Sync();
  CHECK(teenWindow.Received().empty());

  // Only what the user starts from the shell is reported to the window.
  CHECK(start(L"D:\\Games\\flagged-game.exe", shell) == kNoticeFlaggedSinceVersion3);
  CHECK(teenWindow.WaitForCount(1)[0].code == kTeenModeNotice);

  StandinHost oldTray{{.trayPlugin = 2}};
  host.InitTrayInterface(&oldTray);
  CHECK(oldTray.NotifyStart({kUnusedPid, 0, L"D:\\Games\\flagged-old.exe", L""}) == kNoticeFlagged);

  host.TeenModeChanged(0, teenWindow.Handle());
  AwaitEarlierNotices(oldTray, "after.exe");
  CHECK(QueryLog().find("maths.exe") != std::string::npos);
  CHECK(QueryLog().find("flagged") == std::string::npos);
}

TEST_CASE("a permitted program is not flagged while the library is still starting") {
  WriteTextFile(MakeSuitePath(L"netmon\\whiteprgs.ini"), "[School]\r\ndir=D:\\School\r\n");
  const LoadedLibrary library;
  StandinHost tray;
  const RecordingWindow window;
  library.InitTrayInterface(&tray);
  library.TeenModeChanged(1, window.Handle());
  library.InitZipto();

  const auto start = [&](const wchar_t* path) { return tray.NotifyStart({0, 0, path, L""}); };
  bool alwaysPassed = true;
  CHECK(WaitUntil([&] {
    const bool isStrict = start(L"D:\\Games\\game.exe") != kNoticePassed;
    alwaysPassed &= start(L"D:\\School\\maths.exe") == kNoticePassed;
    return isStrict;
  }));
  CHECK(alwaysPassed);
  library.TerminateZipto();
}

TEST_CASE("a start by the service manager is asked about as a service, once it has settled") {
  ListingHost host;
  StandinHost tray;
  host.InitTrayInterface(&tray);
  DWORD serviceManager = 0;
  for (const ProcessInfo& process : CProcessSampler{}.BuildProcessList()) {
    if (EqualsNoCase(process.name, L"services.exe")) serviceManager = process.pid;
  }
  REQUIRE(serviceManager != 0);

  const SampleService updater{L"Updater"};
  tray.NotifyStart({updater.Pid(), serviceManager, updater.Path(), L""});
  CHECK(WaitUntil([] { return QueryLog().find("js.from:delayservice") != std::string::npos; }));
  CHECK(QueryLog().find("js.from:dowork") == std::string::npos);
}

TEST_CASE("a start notice has a level-6 program closed, but never another process with its id") {
  Rate(L"pest.exe", R"(name="Pest" adv="6")");
  ListingHost host;
  StandinHost tray;
  host.InitTrayInterface(&tray);

  const SampleProgram unheardOf{L"pest.exe"};
  tray.NotifyStart(Describe(unheardOf));
  CHECK(unheardOf.WaitForExit() == kTerminated);
  CHECK(QueryLog().find("js.from:dowork") != std::string::npos);

  const SampleProgram bystander{L"C:\\Elsewhere\\bystander.exe"};
  tray.NotifyStart({bystander.Pid(), 0, unheardOf.Path(), unheardOf.CommandLine()});
  const SampleProgram known{L"pest.exe"};
  tray.NotifyStart(Describe(known));
  CHECK(known.WaitForExit() == kTerminated);
  AwaitEarlierNotices(tray, "marker.exe");
  host.Sync();
  CHECK(bystander.IsRunning());
}

TEST_CASE("the answer about a started program raises its start prompt") {
  Rate(L"editor.exe", R"(name="Editor" adv="1")",
       R"(<START adv="4" des="Try ours" action="url:{page}"/>)");
  const RecordingWindow netmon{kNetmonMainWindowClass};
  ListingHost host;
  StandinHost tray;
  host.InitTrayInterface(&tray);

  const SampleProgram editor{L"editor.exe"};
  tray.NotifyStart(Describe(editor));
  const PromptRecord prompt = AwaitPrompt(netmon);
  CHECK(prompt.type == PromptType::kStart);
  CHECK(prompt.pid == editor.Pid());
  CHECK(prompt.url == std::wstring{L"page"});
}

TEST_CASE("an exit notice raises the exit prompt of that very program") {
  const SampleProgram first{L"first.exe"};
  const SampleProgram second{L"second.exe"};
  for (const wchar_t* name : {L"first.exe", L"second.exe"}) {
    Rate(name, R"(name="Editor" adv="1")", R"(<EXIT adv="4" des="Tidy up?" action="url:{page}"/>)");
  }
  const RecordingWindow netmon{kNetmonMainWindowClass};
  ListingHost host;
  StandinHost tray;
  host.InitTrayInterface(&tray);
  host.ScanUntil(2);
  AwaitEarlierNotices(tray, "marker.exe");

  // Were the second notice taken for the program that has its id now, it would replace the prompt.
  first.End();
  tray.NotifyExit(Describe(first));
  tray.NotifyExit({second.Pid(), 0, L"C:\\Programs\\earlier.exe", L""});
  const PromptRecord prompt = AwaitPrompt(netmon);
  CHECK(prompt.type == PromptType::kExit);
  CHECK(prompt.pid == first.Pid());
  CHECK(prompt.text == std::wstring{L"Tidy up?"});
}

TEST_CASE("a program that was noticed and has ended still has its group ended by KillProcess") {
  Rate(L"caller.exe", R"(name="Caller" groupname="Talk" adv="1")");
  Rate(L"member.exe", R"(name="Member" groupname="Talk" adv="1")");
  const SampleProgram member{L"member.exe"};
  ListingHost host;
  StandinHost tray;
  host.InitTrayInterface(&tray);
  host.ScanUntil(1);

  // Never in the host's lists: the table alone knows it, from the notices.
  const SampleProgram caller{L"caller.exe"};
  tray.NotifyStart(Describe(caller));
  caller.End();
  tray.NotifyExit(Describe(caller));
  AwaitEarlierNotices(tray, "marker.exe");

  const DWORD pid = caller.Pid();
  host.KillProcess(caller.Path().c_str(), &pid, 1);
  CHECK(member.WaitForExit() == kTerminated);
}

}  // namespace
}  // namespace kelozipto::test
