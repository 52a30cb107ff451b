#include "optimise/residue_rating.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>
#include <variant>

#include "base/numbers.h"
#include "base/text.h"

namespace kelozipto {
namespace {

OptmItemData& DataOf(AnyItem& item) {
  return std::visit(
      [](OptmItemData & data) -> auto& { return data; }, item);
}

bool IsService(const AnyItem& item) { return std::holds_alternative<COptmService>(item); }

int RateResource(DWORD figure, const ResourceLevels& levels) {
  if (levels.min == 0 || figure < levels.min) return kNoLevel;
  if (figure >= levels.max) return 2;
  return figure >= levels.med ? 1 : 0;
}

std::wstring SoftwareKey(const OptmItemData& item) {
  return item.GetRuleRecord().ActsWithGroup() ? item.groupName : item.description;
}

// A piece of software is shown as its first service, or else as its first program.
void Merge(AnyItem& shown, AnyItem member) {
  if (IsService(member) && !IsService(shown)) std::swap(shown, member);
  OptmItemData& total = DataOf(shown);
  total.cpu += DataOf(member).cpu;
  total.diskIo = SaturateToDword(std::uint64_t{total.diskIo} + DataOf(member).diskIo);
}

std::tuple<int, DWORD, DWORD> WeightOf(const AnyItem& item) {
  return std::visit(
      [](const OptmItemData& data) {
        return std::tuple{data.sortKey, data.cpu, data.diskIo};
      },
      item);
}

}  // namespace

std::vector<DWORD> SpreadCpuShares(DWORD hostPercent, const std::vector<std::wstring>& services,
                                   const std::map<std::wstring, DWORD>& shares) {
  std::vector<DWORD> figures;
  DWORD rest = hostPercent;
  for (const std::wstring& service : services) {
    const auto share = shares.find(ToLower(service));
    figures.push_back(share != shares.end() ? std::min(share->second, rest) : 0);
    rest -= figures.back();
  }
  for (std::size_t i = 0; i < figures.size(); ++i) {
    figures[i] += rest / figures.size() + (i < rest % figures.size() ? 1 : 0);
  }
  return figures;
}

int RateResidue(DWORD cpu, DWORD diskIo, const ResidueLevels& levels) {
  return std::max(RateResource(cpu, levels.cpu), RateResource(diskIo, levels.diskIo));
}

std::vector<AnyItem> GroupResults(std::vector<AnyItem> candidates, const ResidueLevels& levels) {
  std::map<std::wstring, AnyItem> software;
  for (AnyItem& candidate : candidates) {
    const auto [entry, isFirst] = software.try_emplace(SoftwareKey(DataOf(candidate)), candidate);
    if (!isFirst) Merge(entry->second, std::move(candidate));
  }

  std::vector<AnyItem> results;
  for (auto& [key, item] : software) {
    OptmItemData& data = DataOf(item);
    data.sortKey = RateResidue(data.cpu, data.diskIo, levels);
    if (data.sortKey != kNoLevel) results.push_back(std::move(item));
  }
  std::ranges::stable_sort(results, std::greater{}, WeightOf);
  if (results.size() > kMaxResidueItems) results.resize(kMaxResidueItems);
  return results;
}

}  // namespace kelozipto
