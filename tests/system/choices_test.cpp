// The user's lasting choices through the built DLL, while other processes keep or spoil the file.
#include <windows.h>

#include <atomic>
#include <string>

#include <doctest/doctest.h>

#include "base/ini_file.h"
#include "base/paths.h"
#include "base/thread.h"
#include "support/sample_program.h"
#include "support/text_files.h"
#include "system/held_host_process.h"
#include "system/listing_host.h"

namespace kelozipto::test {
namespace {

constexpr wchar_t kChoicesMutex[] = L"KeloxAutoOptmMutex";
constexpr char kOtherChoices[] = "[other_1]\r\nautooptm=2\r\n[third_1]\r\nautooptm=1\r\n";

std::wstring ChoicesPath() { return MakeModulePath(L"autooptm.ini"); }

// The call answers 1 exactly when the file holds the choice, and the others stay in any case.
void CheckStoredOrRefused(const ListingHost& host, const std::wstring& group, int choice) {
  const std::string before = ReadTextFile(ChoicesPath());
  const bool answer = host.SetAutoOptmGroupResidual(group.c_str(), choice);
  const IniFile file = AnyIniFile(ChoicesPath());
  CHECK(answer == (file.ReadInt(group + L"_1", L"autooptm", -1) == choice));
  if (!answer) CHECK(ReadTextFile(ChoicesPath()) == before);
  CHECK(file.ReadInt(L"other_1", L"autooptm") == 2);
  CHECK(file.ReadInt(L"third_1", L"autooptm") == 1);
}

struct ChoicesFixture {
  ChoicesFixture() { WriteTextFile(ChoicesPath(), kOtherChoices); }

  void CheckHostAnswers() {
    CHECK_FALSE(host.SetAutoOptmGroupResidual(L"", 1));
    host.Scan();
  }

  ListingHost host;
};

TEST_CASE_FIXTURE(ChoicesFixture, "a choice for a file that another process writes waits for it") {
  {
    const SampleProgram holder{L"holder.exe",
                               {sample::kNoWindow, sample::kHoldFile + ChoicesPath()}};
    CheckStoredOrRefused(host, L"locked", 1);
  }
  CHECK(host.SetAutoOptmGroupResidual(L"Freed", 2));
  CHECK(AnyIniFile(ChoicesPath()).ReadInt(L"freed_1", L"autooptm") == 2);
  CheckHostAnswers();
}

TEST_CASE_FIXTURE(ChoicesFixture, "a choice is answered after one wait for a mutex held for ever") {
  const SampleProgram stranger{
      L"mutex_holder.exe", {sample::kNoWindow, sample::kHoldMutex + std::wstring{kChoicesMutex}}};
  // It has waited as long as a writer may, and has gone on without the mutex.
  CHECK(host.SetAutoOptmGroupResidual(L"Held", 1));
  CHECK(AnyIniFile(ChoicesPath()).ReadInt(L"held_1", L"autooptm") == 1);
  CheckStoredOrRefused(host, L"again", 2);
  CheckHostAnswers();
}

TEST_CASE_FIXTURE(ChoicesFixture, "choices that two hosts store at once are both kept") {
  // The other host has read the file and holds its replacement back, while this one stores a
  // choice of its own.
  const HeldHost other{{L"autooptm.ini", L"First", L"1"}};
  std::atomic<bool> isStored = false;
  Thread storing;
  REQUIRE(storing.Start([&] { isStored = host.SetAutoOptmGroupResidual(L"Second", 2); }));
  // Were the writers not in order, this host would replace the file now, and the other's
  // replacement would then drop its choice.
  const IniFile file = AnyIniFile(ChoicesPath());
  static_cast<void>(WaitUntil([&] { return file.ReadInt(L"second_1", L"autooptm") == 2; }, 1s));
  other.GoAhead();
  CHECK(other.WaitForExit() == 0u);
  REQUIRE(storing.Join(kPatience));
  CHECK(isStored);
  CHECK(file.ReadInt(L"first_1", L"autooptm") == 1);
  CHECK(file.ReadInt(L"second_1", L"autooptm") == 2);
  CheckStoredOrRefused(host, L"fourth", 1);
  CheckHostAnswers();
}

TEST_CASE_FIXTURE(ChoicesFixture, "a file larger than any list of choices is left alone") {
  const std::string oversized = kOtherChoices + std::string(1 << 20, ';');
  WriteTextFile(ChoicesPath(), oversized);
  CHECK_FALSE(host.SetAutoOptmGroupResidual(L"Big", 1));
  CHECK(ReadTextFile(ChoicesPath()) == oversized);
  CheckHostAnswers();
}

TEST_CASE_FIXTURE(ChoicesFixture, "a read-only file keeps its choices") {
  REQUIRE(SetFileAttributesW(ChoicesPath().c_str(), FILE_ATTRIBUTE_READONLY));
  CheckStoredOrRefused(host, L"kept", 1);
  CheckHostAnswers();
}

}  // namespace
}  // namespace kelozipto::test
