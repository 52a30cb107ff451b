#include "optimise/scan_engine.h"

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include <doctest/doctest.h>

#include "support/fake_provider.h"

namespace kelozipto {
namespace {

using test::FakeProvider;
using test::Records;

const DWORD kLimit = ToTimeout(test::kPatience);
constexpr DWORD kUnusedPid = 0x7000'0000;

template <class Item>
Item FullItem(int groupSelfShow = 0) {
  Item item;
  item.pid = kUnusedPid;
  item.parentPid = 2;
  item.flags = kItemScanned;
  item.name = L"name";
  item.path = L"path";
  item.iconPath = L"icon";
  item.alertText = L"own alert";
  std::tie(item.memory, item.cpu, item.diskIo, item.firstRate, item.secondRate, item.responseTime) =
      std::tuple{3, 4, 5, 6, 7, 8};
  std::tie(item.reason, item.level, item.category, item.sortKey) =
      std::tuple{Reason::kHung, 9, 10, 11};
  item.SetRuleRecord(std::make_shared<RuleRecord>(RuleRecord{.name = L"description",
                                                             .groupname = L"group",
                                                             .groupselfshow = groupSelfShow,
                                                             .groupext = L"ext",
                                                             .serviceStateText = L"states"}));
  return item;
}

const GroupedView kView{.reason = Reason::kHighCpu,
                        .checked = 1,
                        .highSort = true,
                        .category = 12,
                        .alertText = L"group's alert"};

template <class Item>
Item Rebuild(const auto& record, SortKeys sortKeys) {
  const auto items = ParseItemRecords(AsBytes(record), sortKeys);
  REQUIRE(items.size() == 1);
  return std::get<Item>(items[0]);
}

TEST_CASE_TEMPLATE("A scanned item crosses with its group's say", Item, COptmProcess,
                   COptmService) {
  constexpr bool isProgram = std::same_as<Item, COptmProcess>;
  const auto record = MakeScanRecord(FullItem<Item>(1), kView);
  CHECK(record.ownReason == Reason::kHung);
  CHECK(record.ownChecked == 0);
  CHECK(record.sortKey == 0);

  const auto item = Rebuild<Item>(record, SortKeys::kIgnored);
  CHECK(std::vector{item.name, item.description, item.path, item.iconPath, item.groupName,
                    item.groupExt, item.serviceStateText} ==
        std::vector<std::wstring>{L"name", L"description", L"path", L"icon", L"group", L"ext",
                                  L"states"});
  CHECK(std::vector{item.pid, item.memory, item.cpu, item.diskIo, item.responseTime} ==
        std::vector<DWORD>{kUnusedPid, 3, 4, 5, 8});
  CHECK(std::vector{item.flags, item.parentPid, item.firstRate, item.secondRate} ==
        (isProgram ? std::vector<DWORD>{kItemScanned, 2, 6, 7} : std::vector<DWORD>(4)));
  CHECK(std::vector{item.checked, item.level, item.sortKey} == std::vector{1, 9, -1});
  CHECK(item.reason == Reason::kHighCpu);
  CHECK((item.residue && item.ownOnly));
  CHECK(item.category == (isProgram ? 12 : 10));
  CHECK(item.alertText == (isProgram ? L"group's alert" : L"own alert"));
}

TEST_CASE("A residue item crosses with its sort key, and names a group only if it acts with it") {
  for (const int selfShow : {0, 1}) {
    const auto item = Rebuild<COptmProcess>(MakeResidueRecord(FullItem<COptmProcess>(selfShow)),
                                            SortKeys::kRestored);
    CHECK(item.sortKey == 11);
    CHECK(item.groupName == (selfShow ? L"" : L"group"));
    CHECK_FALSE((item.ownOnly || item.residue));
  }
}

TEST_CASE("A record's texts are read no further than their fields") {
  PerfContentServiceRecord record;
  std::memset(&record, 'a', sizeof record);
  record.size = sizeof record;
  record.type = record.kType;
  const auto item = Rebuild<COptmService>(record, SortKeys::kIgnored);
  for (const auto& text : {item.name, item.path, item.serviceName, item.alertText, item.hostPath}) {
    CHECK(text.size() == MAX_PATH);
  }
}

TEST_CASE("A scan without an answer keeps the items, and one without a section drops them") {
  COptmScanEngine engine;
  CHECK_FALSE(engine.Scan(kLimit));
  CHECK(engine.GetScore() == 0);
  {
    FakeProvider provider;
    provider.Publish(kContentSection, Records(MakeScanRecord(FullItem<COptmProcess>(), {})));
    REQUIRE(engine.Scan(kLimit));

    provider.answers = false;
    provider.PublishHeader({.size = sizeof(PerfCnHeader) - 1, .score = 99});
    CHECK_FALSE(engine.Scan(10));
    CHECK(engine.GetCount() == 1);
    CHECK(engine.GetItem(1) == nullptr);

    provider.answers = true;
    provider.Withdraw(kContentSection);
    CHECK_FALSE(engine.Scan(kLimit));
    CHECK(engine.GetCount() == 0);
  }
  CHECK_FALSE(engine.Scan(kLimit));
  CHECK(std::tuple{engine.GetScore(), engine.GetLevel(), engine.GetSmartMode()} ==
        std::tuple{61u, 1u, TRUE});
}

TEST_CASE("Items outlive their engine and have the provider close them") {
  auto service = FullItem<COptmService>();
  service.pid = GetCurrentProcessId();
  service.serviceName = L"Updater";
  FakeProvider provider;
  provider.Publish(kContentSection, Records(MakeScanRecord(FullItem<COptmProcess>(), {}),
                                            MakeScanRecord(service, {})));
  ComPtr<IOptmScanEngine> engine{new COptmScanEngine};
  REQUIRE(engine->Scan(kLimit));
  REQUIRE(engine->GetCount() == 2);
  const ComPtr<IOptmItem> items[] = {ComPtr{engine->GetItem(0)}, ComPtr{engine->GetItem(1)}};
  engine.Reset();

  for (const auto& item : items) CHECK(item->Optimize());
  const std::vector<ItemCommand> expected{{kUnusedPid}, {service.pid, L"Updater"}};
  CHECK(provider.Commands() == expected);

  // As if the id had been another process's at the time of the scan.
  --static_cast<OptmItem&>(*items[1]).creationTime;
  CHECK_FALSE(items[1]->Optimize());
  CHECK(provider.Commands() == expected);
}

}  // namespace
}  // namespace kelozipto
