#include "optimise/scan_engine.h"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "base/no_throw.h"
#include "base/process.h"
#include "base/system_processes.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr auto kItemCommandLimit = 2000ms;

ItemCommand CommandFor(const COptmProcess& item) { return {item.pid}; }
ItemCommand CommandFor(const COptmService& item) { return {item.pid, item.serviceName}; }

// A command names its process by the id alone, and the host may keep an item for a long time.
bool HasIdPassedOn(const ProcessIdentity& scanned) {
  const ProcessIdentity present = IdentifyProcess(scanned.pid);
  return present.creationTime != 0 && present != scanned;
}

// An item that the provider scanned, and which the provider closes.
template <class Item>
class ForwardingItem final : public Item {
 public:
  ForwardingItem(Item item, HWND provider) : Item(std::move(item)), provider_(provider) {}

  BOOL Optimize() override {
    return NoThrow(false, [this] {
      if (HasIdPassedOn(this->Identity())) return false;
      SendItemCommand(provider_, CommandFor(*this), kItemCommandLimit);
      return true;
    });
  }

 private:
  const HWND provider_;
};

std::uint64_t CreationTimeOf(DWORD pid, const std::optional<SystemProcessList>& processes) {
  if (!processes) return IdentifyProcess(pid).creationTime;
  const SystemProcess* process = processes->Find(pid);
  return process ? process->creationTime : 0;
}

}  // namespace

BOOL ScanEngine::Scan(DWORD timeLimitMs) {
  return NoThrow(false, [&] { return Fetch(provider_, Milliseconds{timeLimitMs}); });
}

IOptmItem* ScanEngine::GetItem(DWORD index) const {
  const auto items = items_.Lock();
  if (index >= items->size()) return nullptr;
  IOptmItem* item = (*items)[index].Get();
  item->AddRef();
  return item;
}

bool ScanEngine::ReplaceItems(const std::optional<SharedSection>& section, SortKeys sortKeys) {
  items_.Lock()->clear();
  if (!section) return false;

  std::vector<AnyItem> parsed = ParseItemRecords(section->View(), sortKeys);
  const auto processes = SystemProcessList::Take();
  const HWND provider = provider_.Header().window;
  const auto forward = [&]<class Item>(Item& item) {
    item.creationTime = CreationTimeOf(item.pid, processes);
    return ComPtr<IOptmItem>{new ForwardingItem<Item>{std::move(item), provider}};
  };

  std::vector<ComPtr<IOptmItem>> items;
  for (AnyItem& item : parsed) items.push_back(std::visit(forward, item));
  *items_.Lock() = std::move(items);
  return true;
}

bool COptmScanEngine::Fetch(ProviderClient& provider, Milliseconds timeLimit) {
  return provider.Request(CopyDataCode::kScan, timeLimit) &&
         ReplaceItems(provider.OpenSection(kContentSection), SortKeys::kIgnored);
}

bool CUninstallScanEngine::Fetch(ProviderClient& provider, Milliseconds timeLimit) {
  const std::wstring name = Format(L"%x(%d)", reinterpret_cast<std::uintptr_t>(this),
                                   static_cast<int>(Tick::Now().Count()));
  const auto section = SharedSection::Create(name, kUninstallSectionSize);
  return provider.Request(CopyDataCode::kUninstallScan, timeLimit, name) &&
         ReplaceItems(section, SortKeys::kRestored);
}

}  // namespace kelozipto
