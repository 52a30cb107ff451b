// The lists that other components of the suite keep in files: white lists and browser names.

#include <algorithm>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/registry.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "base/thread.h"
#include "cloud/query_service.h"
#include "model/provider_records.h"
#include "optimise/browser_names.h"
#include "optimise/white_lists.h"
#include "support/test_clock.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

TEST_CASE("White paths are read up to the first gap and match in any case") {
  CWhitePathList list;
  list.Load();
  CHECK_FALSE(list.Contains(L"C:\\TOOLS\\x.exe"));

  WriteTextFile(MakeSuitePath(L"netmon\\whiteinternal.ini"),
                "[paths]\npath0=\\First\\\npath1=\\Tools\\\npath3=\\Late\\\n");
  list.Load();
  CHECK(list.Contains(L"C:\\TOOLS\\x.exe"));
  CHECK_FALSE(list.Contains(L"C:\\Late\\x.exe"));
}

TEST_CASE("White programs come from the file and from records, until the next load") {
  WriteTextFile(MakeSuitePath(L"netmon\\whiteprgs.ini"),
                "[ie]\ndir=C:\\Program Files (x86)\\Internet Explorer\n"
                "[other]\ndir=D:\\Program Files\\Internet Explorer\n[none]\nx=1\n[empty]\ndir=\n");
  RegistryKey::Create(HKEY_CURRENT_USER,
                      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Kelonav6.exe")
      .WriteText(L"Path", L"C:\\Browser");
  CWhiteProgramList list;
  list.Load();
  CHECK(list.Contains(L"C:\\Program Files\\Internet Explorer\\iexplore.exe"));
  CHECK(list.Contains(L"D:\\Program Files (x86)\\Internet Explorer\\iexplore.exe"));
  CHECK_FALSE(list.Contains(L"C:\\Games\\game.exe"));
  CHECK(CCloudQueryService::Instance().GetFolders().browser == L"C:\\Browser");

  WhiteProgramRecord unterminated{};
  std::ranges::fill(unterminated.path, L'x');
  list.Add(unterminated);
  list.Add({});
  CHECK(list.Contains(std::wstring(520, L'X')));
  CHECK_FALSE(list.Contains(L"C:\\Games\\game.exe"));
  list.Load();
  CHECK_FALSE(list.Contains(std::wstring(520, L'X')));
}

TEST_CASE("A busy white list allows everything, and a change gives up on it after a minute") {
  TestClock clock;
  WhiteList list;
  list.Edit([&](WhiteList::Entries&) {
    CHECK(list.Contains(L"C:\\any.exe"));
    Thread editor;
    editor.Start([&] { list.Edit([](auto& entries) { entries.push_back(L"any"); }); });
    CHECK(clock.AwaitWaiter(200ms));
    clock.Advance(61s);
    editor.Join();
  });
  CHECK_FALSE(list.Contains(L"C:\\any.exe"));
}

TEST_CASE("Browser names load once, from Windows Vista on, without the suite's own") {
  const std::wstring file = MakeSuitePath(L"sweeper\\cleancfg.xml");
  BrowserNames names;
  WriteTextFile(file, "<root><scan><item proc=");
  names.LoadCleanConfig();

  WriteTextFile(file,
                "<root><scan><item proc='SURF.exe' name='Old'/><item proc='Surf.EXE' name='Surf'/>"
                "<item proc='KELONAV.exe' name='Own'/><item proc='bare.exe'/></scan></root>");
  names.LoadCleanConfig();
  CHECK(names.LookupCleanItemName(L"surf.exe").value_or(L"") == (IsVistaOrLater() ? L"Surf" : L""));

  WriteTextFile(file, "<root><scan><item proc='late.exe' name='Late'/></scan></root>");
  names.LoadCleanConfig();
  for (const wchar_t* name : {L"kelonav.exe", L"bare.exe", L"late.exe"}) {
    CHECK_FALSE(names.LookupCleanItemName(name));
  }
}

}  // namespace
}  // namespace kelozipto::test
