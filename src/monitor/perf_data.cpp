#include "monitor/perf_data.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "base/no_throw.h"
#include "base/numbers.h"
#include "base/text.h"
#include "monitor/icon_png_writer.h"
#include "monitor/section_records.h"

namespace kelozipto {
namespace {

constexpr auto kKeyCommandLimit = 1000ms;
constexpr std::wstring_view kProcessKeyPrefix = L"proc_";
constexpr std::wstring_view kServiceKeyPrefix = L"service_";

// The host takes a record's texts for terminated.
void TerminateTexts(PerfDataItemRecord& record) {
  const std::span<wchar_t> fields[] = {
      record.type == PerfDataType::kResource ? record.resource.key : record.network.key,
      record.displayName, record.path, record.serviceName, record.iconPath};
  for (const auto field : fields) field.back() = L'\0';
}

void SupplyMissingIcon(PerfDataItemRecord& record) {
  if (record.path[0] == L'\0' || record.iconPath[0] != L'\0') return;
  if (const auto png = CIconPngWriter{FieldText(record.path)}.ExtractIconToPng()) {
    CopyToField(record.iconPath, *png);
  }
}

}  // namespace

PerfDataView ParseView(ByteView view, const PerfDataKind& kind) {
  PerfDataView parsed;
  for (SectionReader reader{view};;) {
    if (auto record = reader.Next<PerfDataItemRecord>(kind.recordType)) {
      TerminateTexts(*record);
      parsed.records.push_back(*record);
    } else if (const auto summary = reader.Next<PerfDataSummaryHeader>(kind.summaryType)) {
      parsed.summary = summary;
    } else {
      return parsed;
    }
  }
}

std::optional<ItemCommand> ParseItemKey(std::wstring_view key) {
  const bool isService = StartsWithNoCase(key, kServiceKeyPrefix);
  if (!isService && !StartsWithNoCase(key, kProcessKeyPrefix)) return std::nullopt;
  key.remove_prefix((isService ? kServiceKeyPrefix : kProcessKeyPrefix).size());

  const std::size_t idLength = key.find_first_not_of(L"0123456789");
  if (idLength == 0 || idLength == key.npos || key[idLength] != L'_') return std::nullopt;
  const std::wstring_view serviceName = isService ? key.substr(idLength + 1) : L"";
  // Without its name, a service's command would end the whole host process.
  if (isService && serviceName.empty()) return std::nullopt;
  return ItemCommand{SaturateToDword(ParseInt64(key)), std::wstring{serviceName}};
}

bool HasEntrySince(std::span<const PerfDataItemRecord> records, std::uint64_t localTime) {
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    const PerfResourceSample& sample = record->resource;
    if (ToUint64(sample.localTime) < localTime) return false;
    if (sample.level > 0 && sample.key[0] != L'\0') return true;
  }
  return false;
}

template <class Interface>
BOOL CPerfDataBase<Interface>::Refresh(DWORD timeLimitMs) {
  data_.Lock()->records.clear();
  return NoThrow(false, [&] { return FetchData(Milliseconds{timeLimitMs}); });
}

template <class Interface>
BOOL CPerfDataBase<Interface>::GetItem(DWORD index, PerfDataItemRecord* record) const {
  auto found = RecordAt(index);
  if (!record || !found) return FALSE;
  NoThrow([&] { SupplyMissingIcon(*found); });
  std::memcpy(record, &*found, std::min<std::size_t>(record->size, sizeof *found));
  return TRUE;
}

template <class Interface>
bool CPerfDataBase<Interface>::RequestItem(std::wstring_view key) const {
  const auto command = ParseItemKey(key);
  return command && SendItemCommand(provider_.Header().window, *command, kKeyCommandLimit);
}

template <class Interface>
bool CPerfDataBase<Interface>::FetchData(Milliseconds timeLimit) {
  if (!provider_.Request(kind_.requestCode, timeLimit)) return false;
  const auto section = provider_.OpenSection(kind_.section);
  if (!section) return false;

  PerfDataView parsed = ParseView(section->View(), kind_);
  const auto data = data_.Lock();
  data->records = std::move(parsed.records);
  if (parsed.summary) data->summary = *parsed.summary;
  return true;
}

template <class Interface>
std::optional<PerfDataItemRecord> CPerfDataBase<Interface>::RecordAt(DWORD index) const {
  const auto data = data_.Lock();
  if (index >= data->records.size()) return std::nullopt;
  return data->records[index];
}

template class CPerfDataBase<IPerfResData>;
template class CPerfDataBase<IPerfNetData>;

BOOL CPerfResData::HasNewEntry(DWORD timeLow, DWORD timeHigh) const {
  return HasEntrySince(LockData()->records, ToUint64({timeLow, timeHigh}));
}

}  // namespace kelozipto
