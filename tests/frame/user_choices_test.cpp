#include "frame/user_choices.h"

#include <windows.h>

#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/handle.h"
#include "base/ini_file.h"
#include "base/text.h"
#include "base/thread.h"
#include "base/writer_mutex.h"
#include "support/held_mutex.h"
#include "support/text_files.h"
#include "support/wait_ledger.h"

namespace kelozipto::test {
namespace {

// As another process that has the file open to itself.
UniqueHandle HoldAlone(const std::wstring& path) {
  UniqueHandle file{CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
  REQUIRE(file);
  return file;
}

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
  CHECK_MESSAGE(choices.IsUnchecked(L"any.exe"), "what the user unchecked is unknown");
  CHECK(choices.IsGroupUnchecked(L"any"));
  CHECK(choices.GetAutoOptm(L"old") == ResidualChoice::kAsk);
  CHECK_FALSE(choices.SetAutoOptm(L"old", 1));
  CHECK_MESSAGE(choices.GetAutoOptm(L"old") == ResidualChoice::kAlwaysClose,
                "the choice holds for the session");
  CHECK(UserChoices{L"C:\\Large"}.GetAutoOptm(L"old") == ResidualChoice::kAsk);
}

TEST_CASE("checks that were never read protect every program until they can be") {
  const std::wstring path = L"C:\\Unread\\useroptm2.ini";
  WriteTextFile(path, "[foo.exe]\r\ncheck=0\r\n");
  UserChoices choices{L"C:\\Unread"};
  {
    const UniqueHandle held = HoldAlone(path);
    choices.LoadUserCheckMap();
    for (const wchar_t* name : {L"foo.exe", L"bar.exe"}) CHECK(choices.IsUnchecked(name));
  }
  choices.LoadUserCheckMap();
  CHECK(choices.IsUnchecked(L"foo.exe"));
  CHECK_FALSE(choices.IsUnchecked(L"bar.exe"));

  UserChoices withoutFile{L"C:\\NoChecks"};
  withoutFile.LoadUserCheckMap();
  CHECK_FALSE(withoutFile.IsUnchecked(L"bar.exe"));
}

TEST_CASE("a group's choice that the file cannot take holds for the session and wins over it") {
  const std::wstring path = L"C:\\Busy\\autooptm.ini";
  WriteTextFile(path, "[old_1]\r\nautooptm=2\r\n");
  UserChoices choices{L"C:\\Busy"};
  {
    const UniqueHandle held = HoldAlone(path);
    CHECK_FALSE(choices.SetAutoOptm(L"Old", 1));
    CHECK_FALSE(choices.SetAutoOptm(L"New", 2));
    CHECK(choices.GetAutoOptm(L"new") == ResidualChoice::kNeverClose);
  }
  CHECK(choices.GetAutoOptm(L"old") == ResidualChoice::kAlwaysClose);
  CHECK(choices.GetAutoOptm(L"NEW") == ResidualChoice::kNeverClose);
  CHECK(UserChoices{L"C:\\Busy"}.GetAutoOptm(L"old") == ResidualChoice::kNeverClose);
}

TEST_CASE("a stored choice outlives the session's memory of it") {
  WriteTextFile(L"C:\\Many\\autooptm.ini", "");
  UserChoices choices{L"C:\\Many"};
  CHECK(choices.GetAutoOptm(L"keep") == ResidualChoice::kAsk);
  REQUIRE(choices.SetAutoOptm(L"keep", 2));
  {
    // Far more choices than the session keeps, which the file cannot take.
    const UniqueHandle held = HoldAlone(L"C:\\Many\\autooptm.ini");
    for (int i = 0; i < 5000; ++i) REQUIRE_FALSE(choices.SetAutoOptm(Format(L"new%d", i), 1));
  }
  CHECK(choices.GetAutoOptm(L"keep") == ResidualChoice::kNeverClose);
  CHECK(choices.GetAutoOptm(L"new4999") == ResidualChoice::kAlwaysClose);
}

TEST_CASE("a group's choice waits once for another process, and asking for one never waits") {
  const std::wstring path = L"C:\\Mutex\\autooptm.ini";
  WriteTextFile(path, "[old_1]\r\nautooptm=2\r\n");
  UserChoices choices{L"C:\\Mutex"};
  WaitLedger waits;
  {
    const HeldMutex other{L"KeloxAutoOptmMutex"};
    CHECK_MESSAGE(choices.GetAutoOptm(L"old") == ResidualChoice::kAsk, "the file is not read yet");
    CHECK(waits.Total() == 0ms);

    // The one wait runs out, and the writer goes on without the mutex.
    CHECK(choices.SetAutoOptm(L"New", 1));
    CHECK(waits.Limits() == std::vector<Milliseconds>{kWriterMutexWait});
    waits.Clear();
    CHECK(choices.GetAutoOptm(L"new") == ResidualChoice::kAlwaysClose);
    CHECK(waits.Total() == 0ms);

    // A reader that may wait does so as long as a writer, and reads the file all the same.
    choices.ReadAutoOptm();
    CHECK(waits.Limits() == std::vector<Milliseconds>{kWriterMutexWait});
    CHECK(choices.GetAutoOptm(L"old") == ResidualChoice::kNeverClose);
  }
  waits.Clear();
  UserChoices later{L"C:\\Mutex"};
  CHECK(later.GetAutoOptm(L"new") == ResidualChoice::kAlwaysClose);
  CHECK(waits.Total() == 0ms);
}

TEST_CASE("choices made at once on several threads all reach the file while its mutex is stuck") {
  constexpr int kThreads = 8;
  WriteTextFile(L"C:\\Threads\\autooptm.ini", "");
  UserChoices choices{L"C:\\Threads"};
  const UniqueHandle go{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  bool stored[kThreads] = {};
  {
    const HeldMutex other{L"KeloxAutoOptmMutex"};
    const WaitLedger waits{WaitLedger::Threads::kEvery};
    Thread threads[kThreads];
    std::vector<HANDLE> ends;
    for (int i = 0; i < kThreads; ++i) {
      REQUIRE(threads[i].Start([&, i] {
        WaitForSingleObject(go.Get(), INFINITE);
        stored[i] = choices.SetAutoOptm(Format(L"group%d", i), 1 + i % 2);
      }));
      ends.push_back(threads[i].Handle());
    }
    SetEvent(go.Get());
    WaitForMultipleObjects(ends.size(), ends.data(), TRUE, INFINITE);
  }
  UserChoices nextProcess{L"C:\\Threads"};
  int storedCount = 0;
  for (int i = 0; i < kThreads; ++i) {
    const auto choice = ResidualChoice{1 + i % 2};
    CHECK(choices.GetAutoOptm(Format(L"group%d", i)) == choice);
    if (!stored[i]) continue;
    ++storedCount;
    CHECK_MESSAGE(nextProcess.GetAutoOptm(Format(L"group%d", i)) == choice, "group", i);
  }
  CHECK(storedCount > 0);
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
    const UniqueHandle heldChecks = HoldAlone(checksPath);
    const UniqueHandle heldGroups = HoldAlone(groupsPath);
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
