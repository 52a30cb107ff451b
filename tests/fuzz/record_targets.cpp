// The records that other processes send with WM_COPYDATA or leave in shared sections.

#include <algorithm>
#include <cstddef>
#include <span>

#include "base/text.h"
#include "frame/copy_data.h"
#include "fuzz/target.h"
#include "monitor/perf_data.h"
#include "optimise/item_records.h"
#include "optimise/uninstall_scanner.h"

namespace kelozipto::fuzz {
namespace {

template <class... Records>
std::string Joined(const Records&... records) {
  return (AsSample(AsBytes(records)) + ...);
}

// Each is the message's code, then its data.
std::vector<std::string> CopyDataMessages() {
  using enum CopyDataCode;
  const PerfDataRequestBlock request{sizeof request, nullptr, 4000, L"section(1)"};
  return {
      Joined(kScan, request),
      Joined(kUninstallScan, request),
      Joined(kItemCommand, PerfItemCommandBlock{sizeof(PerfItemCommandBlock), 8, L"service"}),
      Joined(kBundleEvent, BundleEventBlock{BundleEventKind::kInstalledAlong, {}, L"1234"}),
      Joined(kResidualCheck, ResidualCheckRequestBlock{0, 8, L"C:\\a.exe"}),
      Joined(kWhiteProgram, WhiteProgramRecord{{}, L"C:\\a.exe"}),
      Joined(kReloadExeEvents),
  };
}

bool ReadCopyData(ByteView message) {
  ByteReader reader{message};
  const auto code = reader.Read<ULONG_PTR>();
  return code && ParseCopyData(*code, reader.Rest());
}

bool ReadSectionName(ByteView name) { return IsResultSectionName(AsWideText(name)); }

std::vector<std::string> ItemSections() {
  using Program = PerfContentProcessRecord;
  using Service = PerfContentServiceRecord;
  const Program program{sizeof program, Program::kType, 1, 8, 4, Reason::kHung, L"a", L"b", L"c"};
  const Service service{sizeof service, Service::kType, 1, 9, 4, Reason::kMemory, L"a", L"b"};
  return {Joined(program), Joined(service), Joined(program, service, PerfRecordHeader{})};
}

bool ReadItems(ByteView section) { return !ParseItemRecords(section, SortKeys::kRestored).empty(); }

std::string HistorySection(const PerfDataKind& kind) {
  PerfDataItemRecord record{.size = sizeof record, .type = kind.recordType, .path = L"C:\\a.exe"};
  const bool isResource = kind.recordType == PerfDataType::kResource;
  CopyToField(isResource ? record.resource.key : record.network.key, L"service_8_name");
  const PerfDataSummaryHeader summary{sizeof summary, kind.summaryType, 50, 1};
  return Joined(summary, record, record, PerfRecordHeader{});
}

template <const PerfDataKind& kKind>
bool ReadHistory(ByteView section) {
  const PerfDataView view = ParseView(section, kKind);
  for (const PerfDataItemRecord& record : view.records) {
    const std::span<const wchar_t> key =
        record.type == PerfDataType::kResource ? record.resource.key : record.network.key;
    const std::span<const wchar_t> texts[] = {key, record.displayName, record.path,
                                              record.serviceName, record.iconPath};
    Expect(std::ranges::all_of(texts, [](auto text) { return std::ranges::count(text, 0) > 0; }),
           "the host gets terminated texts");
    ParseItemKey(FieldText(key));
  }
  return !view.records.empty();
}

}  // namespace

std::vector<Target> RecordTargets() {
  return {
      {"copy_data", CopyDataMessages(), ReadCopyData},
      {"section_name", {"7ffe12a0(-123456)", "1(2)"}, ReadSectionName, Widen},
      {"item_section", ItemSections(), ReadItems},
      {"resource_section", {HistorySection(kResourceData)}, ReadHistory<kResourceData>},
      {"network_section", {HistorySection(kNetworkData)}, ReadHistory<kNetworkData>},
  };
}

}  // namespace kelozipto::fuzz
