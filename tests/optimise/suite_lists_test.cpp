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

TEST_CASE("A white program is added once in any case, and the list takes only so many") {
  WriteTextFile(MakeSuitePath(L"netmon\\whiteprgs.ini"),
                "[a]\ndir=C:\\Listed\n[b]\ndir=C:\\Listed\n");
  CWhiteProgramList list;
  list.Load();
  const auto add = [&](const std::wstring& path) {
    WhiteProgramRecord record{};
    path.copy(record.path, std::size(record.path) - 1);
    list.Add(record);
  };
  const auto entries = [&] {
    WhiteList::Entries copy;
    list.Edit([&](const WhiteList::Entries& held) { copy = held; });
    return copy;
  };
  const auto addedPath = [](std::size_t number) { return Format(L"D:\\Added%u", number); };

  add(L"c:\\LISTED");
  for (std::size_t number = 0; number <= CWhiteProgramList::kMaxAdded; ++number) {
    add(addedPath(number));
    add(ToLower(addedPath(number)));
  }
  WhiteList::Entries expected{L"C:\\Listed", L"C:\\Listed"};
  for (std::size_t number = 0; number < CWhiteProgramList::kMaxAdded; ++number) {
    expected.push_back(addedPath(number));
  }
  CHECK(entries() == expected);

  list.Load();
  add(addedPath(CWhiteProgramList::kMaxAdded));
  CHECK(entries().size() == 3);
}

TEST_CASE("A white list too large for what it holds counts as damaged") {
  const auto sections = [](std::size_t count) {
    std::string text;
    for (std::size_t number = 0; number < count; ++number) {
      text += "[p" + std::to_string(number) + "]\r\ndir=C:\\Programs\\Program " +
              std::to_string(number) + "\\\r\n";
    }
    return text;
  };
  CWhiteProgramList list;
  for (const auto& [count, listed] : {std::pair{60'000, true}, std::pair{300'000, false}}) {
    CAPTURE(count);
    WriteTextFile(MakeSuitePath(L"netmon\\whiteprgs.ini"), sections(count));
    list.Load();
    CHECK(list.Contains(L"C:\\Programs\\Program 0\\a.exe") == listed);
  }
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
