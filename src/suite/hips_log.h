// Reads the protection module's event log through HipsLog.dll. One thread at a time.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "suite/hips_log_contract.h"

namespace kelozipto {

struct HipsLogEvent {
  std::int64_t unixTime = 0;
  std::wstring text;
};

class HipsLog {
 public:
  // Nothing when the log, its library or the creator that belongs to the library's version is
  // missing. The library stays loaded.
  static std::optional<HipsLog> Open();

  // Whether the reader is created with a session number.
  bool UsesSession() const { return createSessionReader_ != nullptr; }

  // Creates a reader and gives `visit` each of its entries. False when no reader could be created.
  bool ReadEntries(DWORD session, const std::function<void(const HipsLogEvent&)>& visit) const;

 private:
  HipsLog() = default;

  // Exactly one is set.
  CreateHipsLogReaderFunction* createReader_ = nullptr;
  CreateHipsLogReaderExFunction* createSessionReader_ = nullptr;
};

}  // namespace kelozipto
