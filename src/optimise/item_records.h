// Items as they cross to another process: flattened into content records, and rebuilt from them.
// Pure functions, for any thread.
#pragma once

#include <variant>
#include <vector>

#include "base/bytes.h"
#include "model/provider_records.h"
#include "optimise/group_rule.h"
#include "optimise/optm_item.h"

namespace kelozipto {

using AnyItem = std::variant<COptmProcess, COptmService>;

// An item of the provider's scan, shown as its group has it.
PerfContentProcessRecord MakeScanRecord(const COptmProcess& item, const GroupedView& view);
PerfContentServiceRecord MakeScanRecord(const COptmService& item, const GroupedView& view);

// An item of an uninstall scan, which speaks for itself and has a sort key.
PerfContentProcessRecord MakeResidueRecord(const COptmProcess& item);
PerfContentServiceRecord MakeResidueRecord(const COptmService& item);

enum class SortKeys { kIgnored, kRestored };

// The items of a section, up to the first record that is neither a program nor a service.
std::vector<AnyItem> ParseItemRecords(ByteView view, SortKeys sortKeys);

}  // namespace kelozipto
