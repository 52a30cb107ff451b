#include "monitor/perf_data.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include <doctest/doctest.h>

#include "support/fake_provider.h"

namespace kelozipto {
namespace {

using test::FakeProvider;
using test::Records;

const DWORD kLimit = ToTimeout(test::kPatience);
constexpr PerfDataSummaryHeader kSummary{sizeof kSummary, PerfSummaryType::kResource, 70, 2};

PerfDataItemRecord Minute(std::uint64_t time, DWORD level = 0, std::wstring_view key = {}) {
  PerfDataItemRecord record{.size = sizeof record,
                            .type = PerfDataType::kResource,
                            .resource = {.level = level, .localTime = ToFileTime(time)}};
  CopyToField(record.resource.key, key);
  return record;
}

TEST_CASE("A failed refresh leaves no records but keeps the summary") {
  CPerfResData reader;
  CHECK_FALSE(reader.Refresh(kLimit));
  CHECK(reader.GetHeaderValue1() == 0);

  FakeProvider provider;
  provider.Publish(kResDataSection, Records(kSummary, Minute(1), Minute(2)));
  REQUIRE(reader.Refresh(kLimit));
  CHECK(reader.GetCount() == 2);

  SUBCASE("no answer") { provider.answers = false; }
  SUBCASE("no section") { provider.Withdraw(kResDataSection); }
  CHECK_FALSE(reader.Refresh(10));
  CHECK(reader.GetCount() == 0);
  CHECK(reader.GetHeaderValue1() == 70);
  CHECK(reader.GetHeaderValue2() == 2);
}

TEST_CASE("The walk over a history ends at a record of another kind or size") {
  auto network = Minute(2);
  network.type = PerfDataType::kNetwork;
  auto oversized = Minute(2);
  ++oversized.size;
  for (const auto& stranger : {network, oversized}) {
    CHECK(ParseView(Records(Minute(1), stranger, Minute(3)), kResourceData).records.size() == 1);
  }
  CHECK_FALSE(ParseView(Records(kSummary), kNetworkData).summary);
}

TEST_CASE("The host gets as many bytes of a record as it has room for, with its texts terminated") {
  PerfDataItemRecord unterminated;
  std::memset(&unterminated, 'a', sizeof unterminated);
  unterminated.size = sizeof unterminated;
  unterminated.type = PerfDataType::kResource;
  FakeProvider provider;
  provider.Publish(kResDataSection, Records(unterminated));
  CPerfResData reader;
  REQUIRE(reader.Refresh(kLimit));

  for (const DWORD room : {0u, 100u, 5000u}) {
    PerfDataItemRecord buffer[2] = {{.size = room}};
    CHECK_FALSE(reader.GetItem(1, buffer));
    REQUIRE(reader.GetItem(0, buffer));
    const ByteView bytes{reinterpret_cast<const std::uint8_t*>(buffer), sizeof buffer};
    const auto beyond = bytes.subspan(std::min<std::size_t>(room, sizeof buffer[0]));
    CHECK(std::ranges::count(beyond, 0) == beyond.size());
    if (room < sizeof buffer[0]) continue;

    const PerfDataItemRecord& got = buffer[0];
    CHECK(std::vector{wcslen(got.resource.key), wcslen(got.displayName), wcslen(got.path),
                      wcslen(got.serviceName),
                      wcslen(got.iconPath)} == std::vector<std::size_t>{39, 39, 259, 39, 259});
  }
  CHECK_FALSE(reader.GetItem(0, nullptr));
}

TEST_CASE("A new entry is a minute under load, with a culprit, that is not older than asked") {
  constexpr std::uint64_t kThen = 5ull << 32;
  FakeProvider provider;
  provider.Publish(kResDataSection, Records(Minute(kThen, 1, L"proc_8_"), Minute(kThen + 1, 1),
                                            Minute(kThen + 2, 0, L"proc_8_")));
  CPerfResData reader;
  CHECK_FALSE(reader.HasNewEntry(0, 0));
  REQUIRE(reader.Refresh(kLimit));
  CHECK(reader.HasNewEntry(0, 5));
  CHECK(reader.HasNewEntry(MAXDWORD, 4));
  CHECK_FALSE(reader.HasNewEntry(1, 5));
}

TEST_CASE("Only a well-formed key becomes a command") {
  FakeProvider provider;
  CNetPerfData reader;
  CHECK_FALSE(reader.RequestItem(L"proc_12_"));
  reader.Refresh(kLimit);

  for (const auto* key : {L"", L"proc_12", L"proc__", L"proc_-1_", L"service_12_", L"task_12_"}) {
    CHECK_FALSE(reader.RequestItem(key));
  }
  reader.RequestItem(L"PROC_12_ignored");
  reader.RequestItem(L"Service_34_a_b");
  reader.RequestItem(L"service_56_" + std::wstring(50, L'x'));
  CHECK(provider.Commands() ==
        std::vector<ItemCommand>{{12}, {34, L"a_b"}, {56, std::wstring(39, L'x')}});
}

}  // namespace
}  // namespace kelozipto
