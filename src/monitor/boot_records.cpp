#include "monitor/boot_records.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/settings.h"
#include "base/text.h"
#include "monitor/display_adapters.h"

namespace kelozipto {
namespace {

constexpr char kAllBoots[] = "select * from BootRecord ";
constexpr char kLastTwoBoots[] =
    "select * from BootRecord where rmflag=0 order by bootkey desc LIMIT 0, 2";

constexpr DWORD kMillisecondsPerSecond = 1000;
constexpr DWORD kLongestBootSeconds = 299;
constexpr std::size_t kMaxNewbornLength = 2047;

std::string_view ColumnOf(const VaultRow& row, std::string_view name) {
  const auto column = std::ranges::find_if(
      row, [&](const VaultColumn& candidate) { return EqualsNoCase(candidate.name, name); });
  return column == row.end() ? std::string_view{} : column->value;
}

DWORD CountNewborn(std::string_view list) {
  const bool hasOpenItem = !list.empty() && !list.ends_with(',');
  return std::ranges::count(list, ',') + (hasOpenItem ? 1 : 0);
}

std::vector<BootRecordEntry> ReadLastBoots() {
  const auto database = VaultDatabase::Open(BootDatabasePath());
  if (!database || database->CountRows(kAllBoots).value_or(0) <= 0) return {};
  const auto rows = database->ReadRows(kLastTwoBoots);
  if (!rows) return {};
  std::vector<BootRecordEntry> records;
  for (const VaultRow& row : *rows) {
    if (auto record = ParseBootRecord(row, CurrentSettings().bootTimeMask)) {
      records.push_back(std::move(*record));
    }
  }
  return records;
}

void ReportLowBoot(const SlowBoot& boot, IEventSink& events) {
  SuiteEvent event{{L"type", L"LowBoot"}, {L"stime", Format(L"%d", boot.seconds)}};
  if (boot.increase != 0) event.emplace_back(L"interval", Format(L"%d", boot.increase));
  event.emplace_back(L"gpu", Join(GetDisplayAdapterNames(), L"-"));
  event.emplace_back(L"new", Format(L"%d", boot.newPrograms));
  events.PublishEvent(std::move(event));
}

}  // namespace

std::optional<BootRecordEntry> ParseBootRecord(const VaultRow& row, DWORD mask) {
  // The same 32 bits, whether they were written with a sign or without.
  const auto scrambled = static_cast<DWORD>(ParseInt64(ColumnOf(row, "btime")));
  const DWORD milliseconds = scrambled ^ mask;
  if (scrambled == 0 || milliseconds == 0) return std::nullopt;
  return BootRecordEntry{std::min(milliseconds / kMillisecondsPerSecond, kLongestBootSeconds),
                         std::string{ColumnOf(row, "newborn").substr(0, kMaxNewbornLength)}};
}

std::optional<SlowBoot> FindSlowBoot(std::span<const BootRecordEntry> records,
                                     BootThresholds thresholds) {
  if (records.empty()) return std::nullopt;
  const DWORD seconds = records[0].btime;
  const DWORD previous = records.size() > 1 ? records[1].btime : seconds;
  const DWORD increase = seconds > previous ? seconds - previous : 0;
  const DWORD newPrograms = CountNewborn(records[0].newborn);
  if (thresholds.boottime_diff > 0 && increase >= thresholds.boottime_diff) {
    return SlowBoot{seconds, increase, newPrograms};
  }
  if (thresholds.boottime_min > 0 && seconds >= thresholds.boottime_min) {
    return SlowBoot{seconds, 0, newPrograms};
  }
  return std::nullopt;
}

void CheckSlowBoot(BootThresholds thresholds, IEventSink& events) {
  if (thresholds.boottime_min == 0 && thresholds.boottime_diff == 0) return;
  if (const auto boot = FindSlowBoot(ReadLastBoots(), thresholds)) ReportLowBoot(*boot, events);
}

}  // namespace kelozipto
