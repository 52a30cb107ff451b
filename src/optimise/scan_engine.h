// The engines through which any process of the suite gets the provider's items. The items that they
// hand out leave their closing to the provider, and need nothing of the engine. Any thread, one
// scan at a time; the lock guards the list and is not held while the provider is asked.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "base/clock.h"
#include "base/com.h"
#include "base/lock.h"
#include "base/shared_section.h"
#include "kelozipto/interfaces.h"
#include "monitor/provider_client.h"
#include "optimise/item_records.h"

namespace kelozipto {

class ScanEngine : public IOptmScanEngine {
 public:
  BOOL Scan(DWORD timeLimitMs) final;
  DWORD GetCount() const final { return items_.Lock()->size(); }
  IOptmItem* GetItem(DWORD index) const final;
  DWORD GetScore() const final { return provider_.Header().score; }
  DWORD GetLevel() const final { return provider_.Header().level; }
  BOOL GetSmartMode() const final { return provider_.Header().smartMode; }
  void Release() final { delete this; }

  // Its slots come after the interface's, where no host looks.
  virtual ~ScanEngine() = default;

 protected:
  // Drops the items of the last scan, also when there is no section to take new ones from.
  bool ReplaceItems(const std::optional<SharedSection>& section, SortKeys sortKeys);

 private:
  virtual bool Fetch(ProviderClient& provider, Milliseconds timeLimit) = 0;

  ProviderClient provider_;
  Guarded<std::vector<ComPtr<IOptmItem>>> items_;
};

// Every program and service that the provider has a rule for.
class COptmScanEngine final : public ScanEngine {
 private:
  bool Fetch(ProviderClient& provider, Milliseconds timeLimit) override;
};

// The heaviest of what uninstalled software has left running.
class CUninstallScanEngine final : public ScanEngine {
 private:
  bool Fetch(ProviderClient& provider, Milliseconds timeLimit) override;
};

}  // namespace kelozipto
