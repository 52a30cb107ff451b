#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/shared_event.h"
#include "base/shared_section.h"
#include "base/text.h"
#include "optimise/engine_fixture.h"
#include "optimise/residue_rating.h"
#include "optimise/uninstall_scanner.h"
#include "support/sample_program.h"
#include "support/test_clock.h"

namespace kelozipto {
namespace {

constexpr ResidueLevels kLevels{.cpu = {10, 20, 30}, .diskIo = {300, 400, 500}};

template <class Item = COptmProcess>
Item Candidate(const std::wstring& software, DWORD cpu, DWORD diskIo = 0,
               const std::wstring& group = {}, int groupSelfShow = 0) {
  Item item;
  item.SetRuleRecord(std::make_shared<RuleRecord>(
      RuleRecord{.name = software, .groupname = group, .groupselfshow = groupSelfShow}));
  item.cpu = cpu;
  item.diskIo = diskIo;
  return item;
}

// Each as "description cpu diskIo sortKey", a service with a star.
std::vector<std::wstring> Describe(const std::vector<AnyItem>& items) {
  const auto describe = [](const OptmItem& item) {
    return Format(L"%s%s %u %u %d", item.GetType() == ItemType::kService ? L"*" : L"",
                  item.description.c_str(), item.cpu, item.diskIo, item.sortKey);
  };
  std::vector<std::wstring> texts;
  for (const AnyItem& item : items) texts.push_back(std::visit(describe, item));
  return texts;
}

TEST_CASE("Residue is rated by the worse of its CPU and its disk I/O") {
  const struct {
    DWORD cpu, diskIo;
    int level;
  } cases[] = {{9, 299, kNoLevel}, {10, 0, 0},   {20, 300, 1}, {30, 300, 2},
               {0, 300, 0},        {19, 400, 1}, {29, 500, 2}};
  for (const auto& [cpu, diskIo, level] : cases) CHECK(RateResidue(cpu, diskIo, kLevels) == level);
  CHECK(RateResidue(100, MAXDWORD, {.cpu = {0, 1, 2}, .diskIo = {0, 1, 2}}) == kNoLevel);
}

TEST_CASE("The parts of one software are summed, and shown as its service if it has one") {
  CHECK(Describe(GroupResults(
            {Candidate(L"a", 6, MAXDWORD), Candidate(L"a", 6, 2), Candidate(L"A", 9),
             Candidate(L"b", 5, 1, L"suite"), Candidate<COptmService>(L"c", 7, 2, L"suite"),
             Candidate<COptmService>(L"d", 8, 3, L"suite"), Candidate(L"e", 11, 0, L"suite", 1)},
            kLevels)) ==
        std::vector<std::wstring>{L"a 12 4294967295 2", L"*c 20 6 1", L"e 11 0 0"});
}

TEST_CASE("Only the five heaviest remain, by rating, then CPU, then disk I/O") {
  CHECK(Describe(GroupResults({Candidate(L"a", 10), Candidate(L"b", 11), Candidate(L"c", 11, 1),
                               Candidate(L"d", 25), Candidate(L"e", 0, 500), Candidate(L"f", 12)},
                              kLevels)) == std::vector<std::wstring>{L"e 0 500 2", L"d 25 0 1",
                                                                     L"f 12 0 0", L"c 11 1 0",
                                                                     L"b 11 0 0"});
}

TEST_CASE("A host's CPU is divided among its services, and counted once") {
  using Figures = std::vector<DWORD>;
  CHECK(SpreadCpuShares(40, {L"A"}, {}) == Figures{40});
  CHECK(SpreadCpuShares(40, {L"A", L"B"}, {{L"a", 30}, {L"b", 10}}) == Figures{30, 10});
  CHECK(SpreadCpuShares(40, {L"A", L"B", L"C"}, {{L"b", 30}, {L"x", 5}}) == Figures{4, 33, 3});
  CHECK(SpreadCpuShares(40, {L"A", L"B"}, {{L"a", 45}, {L"b", 10}}) == Figures{40, 0});
}

TEST_CASE("A result section is named by an address and a tick count") {
  for (const auto* name : {L"0(0)", L"1a2b3c4d(2147483647)", L"ff(-2147483648)"}) {
    CHECK(IsResultSectionName(name));
  }
  for (const auto* name :
       {L"", L"(1)", L"a()", L"a(-)", L"a(1", L"a(1)x", L"A(1)", L"a(b)", L"123456789(1)",
        L"a(12345678901)", L"Global\\a(1)", L"KeloxPerfCn(8)"}) {
    CHECK_FALSE(IsResultSectionName(name));
  }
}

struct ClockFirst {
  TestClock clock;
};

struct ScanFixture : ClockFirst, test::EngineFixture {
  ScanFixture() {
    tasks.Start();
    loadWatch.ioMin = 1;
    diskIoMonitor.AddWriteBytes(leftover.Pid(), 4000);
    diskIoMonitor.AddWriteBytes(installed.Pid(), 4000);
    diskIoMonitor.RotateHistory();
    diskIoMonitor.Tick();
    RateProgram(installed.Path(), L"name='Installed' category='2'");
  }

  void Post(const std::wstring& sectionName) {
    // A requester's event is taken only while another process holds it too.
    HANDLE held = nullptr;
    REQUIRE(DuplicateHandle(GetCurrentProcess(), answered.Handle(), leftover.Handle(), &held, 0,
                            FALSE, DUPLICATE_SAME_ACCESS));
    REQUIRE(DuplicateHandle(GetCurrentProcess(), answered.Handle(), GetCurrentProcess(), &duplicate,
                            0, FALSE, DUPLICATE_SAME_ACCESS));
    tasks.PostTask(
        std::make_unique<CUninstallScaner>(engine, RequesterEvent{duplicate}, sectionName));
  }

  std::vector<AnyItem> ScanInto(
      const std::wstring& sectionName, const std::function<void()>& meanwhile = [] {}) {
    const auto section = SharedSection::Create(sectionName, kUninstallSectionSize);
    answered.Reset();
    Post(sectionName);
    meanwhile();
    REQUIRE(answered.Wait(test::kPatience));
    return ParseItemRecords(section->View(), SortKeys::kRestored);
  }

  const test::SampleProgram leftover{L"leftover.exe"};
  const test::SampleProgram installed{L"installed.exe"};
  const Event answered;
  HANDLE duplicate = nullptr;
  CTaskQueue tasks;
};

TEST_CASE_FIXTURE(ScanFixture, "The scan writes residue only, and into a result section only") {
  RateProgram(leftover.Path(), L"name='Leftover' category='1'");
  const auto items = ScanInto(L"abc(1)");
  REQUIRE(items.size() == 1);
  CHECK(std::get<COptmProcess>(items[0]).pid == leftover.Pid());
  CHECK(std::get<COptmProcess>(items[0]).diskIo == diskIoMonitor.GetProcessIoRate(leftover.Pid()));

  CHECK(ScanInto(L"SomebodyElses(1)").empty());
}

TEST_CASE_FIXTURE(ScanFixture, "Residue that the cloud rates during the scan has its name") {
  const auto items = ScanInto(L"abc(3)", [this] {
    std::optional<GroupRecord> record;
    REQUIRE(test::WaitUntil([&] {
      record = groupTable.GetGroupRecord(leftover.Identity());
      return record && GetGroupRecordProcess(*record);
    }));
    record->process.SetRuleRecord(RateProgram(leftover.Path(), L"name='Late' category='1'"));
    groupTable.EvaluateProcess(*record);
  });
  REQUIRE(items.size() == 1);
  CHECK(std::get<COptmProcess>(items[0]).description == L"Late");
}

// What another process could have the provider set and close by naming its number.
std::set<HANDLE> TakeableEvents() {
  constexpr UINT_PTR kHandleStep = 4;
  constexpr UINT_PTR kHandlesProbed = 16'384;
  std::set<HANDLE> takeable;
  for (UINT_PTR value = kHandleStep; value <= kHandlesProbed; value += kHandleStep) {
    const auto handle = reinterpret_cast<HANDLE>(value);
    if (MayBeRequestersEvent(InspectHandle(handle))) takeable.insert(handle);
  }
  return takeable;
}

TEST_CASE_FIXTURE(ScanFixture, "The scan's own barrier never looks like a requester's event") {
  std::set<HANDLE> allowed = TakeableEvents();
  std::set<HANDLE> whileQueued;
  frame.onUninstallItem = [&] { whileQueued = TakeableEvents(); };
  ScanInto(L"abc(4)");
  // The requester's event is shared with another process, as it must be.
  allowed.insert({answered.Handle(), duplicate});
  CHECK(whileQueued.contains(duplicate));
  CHECK(std::ranges::includes(allowed, whileQueued));
}

TEST_CASE_FIXTURE(ScanFixture, "A stopped scan closes the requester's event without setting it") {
  Post(L"abc(2)");
  REQUIRE(clock.AwaitWaiter(1s));
  REQUIRE(tasks.Stop());
  CHECK_FALSE(answered.IsSet());
  DWORD flags = 0;
  CHECK_FALSE(GetHandleInformation(duplicate, &flags));
}

}  // namespace
}  // namespace kelozipto
