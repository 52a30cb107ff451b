// The asking side of the exchange with the provider, the instance of this library in the network
// monitor's process. Any thread; the lock guards the header and is not held while asking.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/lock.h"
#include "base/shared_section.h"
#include "model/provider_records.h"

namespace kelozipto {

class ProviderClient {
 public:
  // Finds the provider anew and sends it the request. True when it said within `timeLimit` that the
  // data is written.
  bool Request(CopyDataCode code, Milliseconds timeLimit, std::wstring_view resultSection = {});

  // Nothing when the provider has gone.
  std::optional<SharedSection> OpenSection(const ProviderSection& section) const;

  // The last one that could be read; all zero before that.
  PerfCnHeader Header() const { return *header_.Lock(); }

 private:
  Guarded<PerfCnHeader> header_;
};

// Has the provider close a program or stop a service.
struct ItemCommand {
  DWORD pid = 0;
  std::wstring serviceName;  // Empty for a program.

  bool operator==(const ItemCommand&) const = default;
};

// True when the provider took the command, which says nothing of its outcome.
bool SendItemCommand(HWND provider, const ItemCommand& command, Milliseconds timeLimit);

}  // namespace kelozipto
