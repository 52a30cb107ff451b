#include "optimise/item_records.h"

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/text.h"
#include "monitor/section_records.h"

namespace kelozipto {
namespace {

template <class Item>
constexpr bool kIsService = std::same_as<Item, COptmService>;

template <class Item>
using RecordOf =
    std::conditional_t<kIsService<Item>, PerfContentServiceRecord, PerfContentProcessRecord>;

// All that the item says of itself, but for its place in a group.
template <class Item>
RecordOf<Item> Flatten(const Item& item) {
  RecordOf<Item> record{.size = sizeof record, .type = RecordOf<Item>::kType};
  record.flags = item.flags;
  record.pid = item.pid;
  record.parentPid = item.parentPid;
  record.reason = record.ownReason = item.reason;
  record.checked = record.ownChecked = item.checked;
  record.memory = item.memory;
  record.cpu = item.cpu;
  record.diskIo = item.diskIo;
  record.responseTime = item.responseTime;
  record.level = item.level;
  record.category = static_cast<DWORD>(item.category);
  CopyToField(record.name, item.name);
  CopyToField(record.description, item.description);
  CopyToField(record.path, item.path);
  CopyToField(record.iconPath, item.iconPath);
  CopyToField(record.alertText, item.alertText);
  CopyToField(record.groupExt, item.GetRuleRecord().groupext);
  CopyToField(record.serviceStates, item.GetRuleRecord().serviceStateText);

  if constexpr (kIsService<Item>) {
    record.netTraffic = item.GetNetTraffic();
    CopyToField(record.serviceName, item.serviceName);
    CopyToField(record.hostPath, item.hostPath);
  } else {
    record.firstNetRate = item.firstRate;
    record.secondNetRate = item.secondRate;
  }
  return record;
}

template <class Item>
RecordOf<Item> FlattenGrouped(const Item& item, const GroupedView& view) {
  auto record = Flatten(item);
  record.reason = view.reason;
  record.checked = view.checked;
  record.highSort = view.highSort;
  CopyToField(record.groupName, item.groupName);
  if (!item.groupName.empty()) record.groupSelfShow = item.GetRuleRecord().groupselfshow;

  if constexpr (!kIsService<Item>) {
    record.category = static_cast<DWORD>(view.category);
    CopyToField(record.alertText, view.alertText);
  }
  return record;
}

template <class Item>
RecordOf<Item> FlattenResidue(const Item& item) {
  auto record = Flatten(item);
  record.sortKey = item.sortKey;
  if (item.GetRuleRecord().ActsWithGroup()) CopyToField(record.groupName, item.groupName);
  return record;
}

template <class Item>
std::optional<Item> ReadItem(SectionReader& reader, SortKeys sortKeys) {
  const auto record = reader.Next<RecordOf<Item>>(RecordOf<Item>::kType);
  if (!record) return std::nullopt;

  Item item;
  item.pid = record->pid;
  SetReason(item, record->reason);
  item.checked = record->checked;
  item.memory = record->memory;
  item.cpu = record->cpu;
  item.diskIo = record->diskIo;
  item.responseTime = record->responseTime;
  item.level = record->level;
  item.category = static_cast<int>(record->category);
  item.ownOnly = record->groupSelfShow != 0;
  item.residue = record->highSort != 0;
  if (sortKeys == SortKeys::kRestored) item.sortKey = record->sortKey;
  item.name = FieldText(record->name);
  item.description = FieldText(record->description);
  item.path = FieldText(record->path);
  item.iconPath = FieldText(record->iconPath);
  item.alertText = FieldText(record->alertText);
  item.groupName = FieldText(record->groupName);
  item.groupExt = FieldText(record->groupExt);
  item.serviceStateText = FieldText(record->serviceStates);

  if constexpr (kIsService<Item>) {
    item.serviceName = FieldText(record->serviceName);
    item.hostPath = FieldText(record->hostPath);
  } else {
    item.flags = record->flags;
    item.parentPid = record->parentPid;
    item.firstRate = record->firstNetRate;
    item.secondRate = record->secondNetRate;
  }
  return item;
}

}  // namespace

PerfContentProcessRecord MakeScanRecord(const COptmProcess& item, const GroupedView& view) {
  return FlattenGrouped(item, view);
}

PerfContentServiceRecord MakeScanRecord(const COptmService& item, const GroupedView& view) {
  return FlattenGrouped(item, view);
}

PerfContentProcessRecord MakeResidueRecord(const COptmProcess& item) {
  return FlattenResidue(item);
}

PerfContentServiceRecord MakeResidueRecord(const COptmService& item) {
  return FlattenResidue(item);
}

std::vector<AnyItem> ParseItemRecords(ByteView view, SortKeys sortKeys) {
  std::vector<AnyItem> items;
  for (SectionReader reader{view};;) {
    if (auto program = ReadItem<COptmProcess>(reader, sortKeys)) {
      items.emplace_back(std::move(*program));
    } else if (auto service = ReadItem<COptmService>(reader, sortKeys)) {
      items.emplace_back(std::move(*service));
    } else {
      return items;
    }
  }
}

}  // namespace kelozipto
