#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <optional>

#include <doctest/doctest.h>

#include "frame/copy_data.h"
#include "frame/minute_records.h"
#include "optimise/engine_fixture.h"

namespace kelozipto {
namespace {

std::optional<CopyDataRequest> Parse(CopyDataCode code, ByteView bytes) {
  return ParseCopyData(static_cast<ULONG_PTR>(code), bytes);
}

template <class Request>
Request ParseAs(CopyDataCode code, ByteView bytes) {
  return std::get<Request>(Parse(code, bytes).value());
}

TEST_CASE("A request is taken only with exactly the size of its code") {
  using enum CopyDataCode;
  const struct {
    CopyDataCode code;
    std::size_t size;
  } cases[] = {{kBundleEvent, 260}, {kScan, 532},          {kResData, 532},      {kNetData, 532},
               {kItemCommand, 88},  {kUninstallScan, 532}, {kResidualCheck, 532}};
  for (const auto& [code, size] : cases) {
    CAPTURE(static_cast<ULONG_PTR>(code));
    CHECK(Parse(code, Bytes(size)));
    for (const std::size_t wrong : {0u, size - 1, size + 1}) CHECK_FALSE(Parse(code, Bytes(wrong)));
  }
  CHECK_FALSE(ParseCopyData(0x502, Bytes(532)));
  CHECK_FALSE(Parse(kResidualCheck, AsBytes(ResidualCheckRequestBlock{.ignore = TRUE})));
  CHECK(Parse(kReloadExeEvents, {}));
}

TEST_CASE("A request's texts end with their fields") {
  using enum CopyDataCode;
  CHECK(ParseAs<DataRequest>(kUninstallScan, Bytes(532, 'a')).sectionName.size() == MAX_PATH);
  CHECK(ParseAs<ItemCommand>(kItemCommand, Bytes(88, 'a')).serviceName.size() == 40);
}

TEST_CASE("A white-program record is filled up with zeros, or cut") {
  for (const std::size_t size : {210u, 5000u}) {
    const auto record = ParseAs<WhiteProgramRecord>(CopyDataCode::kWhiteProgram, Bytes(size, 'a'));
    CHECK(std::ranges::count(AsBytes(record), 0) == sizeof record - std::min(size, sizeof record));
  }
  CHECK_FALSE(Parse(CopyDataCode::kWhiteProgram, {}));
}

TEST_CASE("A minute's load is blamed on the heaviest user of the first busy resource") {
  constexpr DWORD kNobody = 0, kCpuHog = 1, kNetworkHog = 2, kDiskHog = 3;
  const struct {
    DWORD level, cpu, topCpu, traffic, topTraffic, highIo, topIo, forLoad, forTraffic;
  } cases[] = {
      {0, 50, 26, 1024, 513, true, 512'001, kNobody, kNetworkHog},
      {1, 50, 26, 1024, 513, true, 512'001, kCpuHog, kNetworkHog},
      {1, 50, 25, 1024, 513, true, 512'001, kNobody, kNetworkHog},
      {1, 49, 26, 1024, 513, true, 512'001, kNetworkHog, kNetworkHog},
      {1, 49, 26, 1024, 512, true, 512'001, kNobody, kNobody},
      {2, 49, 26, 1023, 513, true, 512'001, kDiskHog, kNobody},
      {2, 49, 26, 1023, 513, true, 512'000, kNobody, kNobody},
      {2, 49, 26, 1023, 513, false, 512'001, kNobody, kNobody},
  };
  for (const auto& row : cases) {
    CAPTURE(&row - cases);
    const MinuteFigures figures{
        .loadLevel = row.level,
        .cpuUsage = row.cpu,
        .topCpu = BusyProcess{kCpuHog, row.topCpu},
        .traffic = row.traffic,
        .topTraffic = ProcessFluxRecord{.pid = kNetworkHog, .secondRate = row.topTraffic},
        .highIo = row.highIo != 0,
        .topIo = ProcessIoRate{kDiskHog, row.topIo}};
    CHECK(FindLoadCulprit(figures).value_or(kNobody) == row.forLoad);
    CHECK(FindTrafficCulprit(figures).value_or(kNobody) == row.forTraffic);
  }
}

TEST_CASE_FIXTURE(test::EngineFixture, "A culprit is named only once a scan has made its item") {
  // The cloud's answer can reach a record before that.
  GroupRecord culprit{.pid = 1200};
  culprit.process.SetRuleRecord(RateProgram(L"C:\\hog.exe", L"name='Hog' adv='1'"));
  PerfDataItemRecord record{.type = PerfDataType::kResource};
  NameCulprit(record, culprit, engine);
  CHECK(std::wstring{record.resource.key} == L"");

  culprit.process.pid = culprit.pid;
  NameCulprit(record, culprit, engine);
  CHECK(std::wstring{record.resource.key} == L"proc_1200_");
  CHECK(std::wstring{record.displayName} == L"Hog");
}

}  // namespace
}  // namespace kelozipto
