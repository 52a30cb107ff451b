// What the manager does differently inside the tray, whose name this program bears.
#include <windows.h>

#include <string>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/registry.h"
#include "frame/manager_fixture.h"
#include "support/sample_program.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

TEST_CASE_FIXTURE(ManagerFixture, "the tray puts its counters off, and saves verdicts as it runs") {
  const auto saved = [] { return ReadTextFile(MakeModulePath(L"perfcld.dat")); };
  const auto learnAbout = [](const wchar_t* name) {
    GiveVerdict(name, R"(<reply><js name="Known" adv="1"/></reply>)");
    const SampleProgram program{name};
    GetAllData(nullptr, 0, kCollectPrograms, FALSE);
    REQUIRE(WaitUntil([&] { return HasVerdict(program.Path()); }));
  };
  RegistryKey::Create(HKEY_LOCAL_MACHINE, kNetmonKey).WriteDword(L"pdhdelay", 20);
  Start();
  StopTicks();
  CHECK(Period(TimerId::kStartCounters) == 20s);
  CHECK(Period(TimerId::kSlowBootReport) == 30min);

  learnAbout(L"first.exe");
  PassSeconds(58);
  CHECK(saved().empty());
  PassSeconds(1);
  const std::string first = saved();
  CHECK_FALSE(first.empty());

  // The next minute's work comes 29 min 59 s after the save, and the one after that later than 30.
  learnAbout(L"second.exe");
  clock.Advance(29min);
  PassSeconds(60);
  CHECK_FALSE(Period(TimerId::kStartCounters));
  CHECK_FALSE(Period(TimerId::kSlowBootReport));
  CHECK(saved().size() == first.size());
  PassSeconds(60);
  CHECK(saved().size() > first.size());
}

}  // namespace
}  // namespace kelozipto::test
