#include "frame/user_choices.h"

#include <windows.h>

#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/handle.h"
#include "base/ini_file.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

TEST_CASE("the user's checks are read again only when they are marked") {
  UserChoices choices{L"C:\\Checks"};
  choices.LoadUserCheckMap();
  WriteTextFile(L"C:\\Checks\\useroptm2.ini",
                "[Foo.exe]\r\ncheck=0\r\n[bar.exe]\r\ncheck=2\r\n[none.exe]\r\ncheck=-1\r\n"
                "[empty.exe]\r\n[Office_1]\r\ncheck=0\r\n");
  choices.LoadUserCheckMap();
  CHECK_FALSE(choices.GetUserCheck(L"foo.exe"));

  choices.MarkForReload();
  choices.LoadUserCheckMap();
  CHECK(choices.GetUserCheck(L"FOO.exe") == 0);
  CHECK(choices.GetUserCheck(L"bar.exe") == 2);
  CHECK_FALSE(choices.GetUserCheck(L"none.exe"));
  CHECK_FALSE(choices.GetUserCheck(L"empty.exe"));
  CHECK(choices.IsGroupUnchecked(L"office"));
  CHECK_FALSE(choices.IsUnchecked(L"office"));
}

TEST_CASE("a group's choice joins the others in the file, and its name cannot forge any") {
  const std::wstring path = L"C:\\Groups\\autooptm.ini";
  WriteTextFile(path, "[Old_1]\r\nautooptm=2\r\n[odd_1]\r\nautooptm=7\r\n");
  UserChoices choices{L"C:\\Groups"};
  CHECK(choices.SetAutoOptm(L"New", 1));
  for (const wchar_t* name : {L"", L"a_1]\r\nautooptm=1\r\n[b", L"old_1] ;", L"a\nb"}) {
    CHECK_FALSE(choices.SetAutoOptm(name, 1));
  }
  CHECK(AnyIniFile(path).SectionNames() == std::vector<std::wstring>{L"Old_1", L"odd_1", L"new_1"});

  UserChoices nextProcess{L"C:\\Groups"};
  for (UserChoices* reader : {&choices, &nextProcess}) {
    CHECK(reader->GetAutoOptm(L"NEW") == ResidualChoice::kAlwaysClose);
    CHECK(reader->GetAutoOptm(L"old") == ResidualChoice::kNeverClose);
    CHECK(reader->GetAutoOptm(L"odd") == ResidualChoice::kAsk);
  }
}

TEST_CASE("files too large for any list of choices hold none, and take no more") {
  const std::string padding(4 << 20, ';');
  WriteTextFile(L"C:\\Large\\useroptm2.ini", "[foo.exe]\r\ncheck=0\r\n" + padding);
  WriteTextFile(L"C:\\Large\\autooptm.ini", "[old_1]\r\nautooptm=2\r\n" + padding);
  UserChoices choices{L"C:\\Large"};
  choices.LoadUserCheckMap();
  CHECK_FALSE(choices.GetUserCheck(L"foo.exe"));
  CHECK(choices.GetAutoOptm(L"old") == ResidualChoice::kAsk);
  CHECK_FALSE(choices.SetAutoOptm(L"old", 1));
  CHECK(choices.GetAutoOptm(L"old") == ResidualChoice::kAsk);
}

TEST_CASE("files that another process holds keep their choices until they can be read") {
  const std::wstring checksPath = L"C:\\Held\\useroptm2.ini";
  const std::wstring groupsPath = L"C:\\Held\\autooptm.ini";
  WriteTextFile(checksPath, "[foo.exe]\r\ncheck=0\r\n");
  WriteTextFile(groupsPath, "[old_1]\r\nautooptm=2\r\n");
  UserChoices choices{L"C:\\Held"};
  choices.LoadUserCheckMap();
  REQUIRE(choices.IsUnchecked(L"foo.exe"));

  WriteTextFile(checksPath, "[bar.exe]\r\ncheck=0\r\n");
  choices.MarkForReload();
  {
    // As another process that has the files open to itself.
    const auto hold = [](const std::wstring& path) {
      UniqueHandle file{
          CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
      REQUIRE(file);
      return file;
    };
    const UniqueHandle heldChecks = hold(checksPath);
    const UniqueHandle heldGroups = hold(groupsPath);
    choices.LoadUserCheckMap();
    CHECK(choices.IsUnchecked(L"foo.exe"));
    CHECK_FALSE(choices.GetUserCheck(L"bar.exe"));
    CHECK(choices.GetAutoOptm(L"old") == ResidualChoice::kAsk);
  }
  choices.LoadUserCheckMap();
  CHECK_FALSE(choices.GetUserCheck(L"foo.exe"));
  CHECK(choices.IsUnchecked(L"bar.exe"));
  CHECK(choices.GetAutoOptm(L"old") == ResidualChoice::kNeverClose);
}

}  // namespace
}  // namespace kelozipto::test
