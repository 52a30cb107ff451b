// Asks the configuration service whether a staged release is switched on for this machine. It all
// happens on the caller's thread.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/task_queue.h"
#include "kelozipto/records.h"

namespace kelozipto {

struct FdGrayPackage {
  int cabVersion = 0;
  std::wstring cabUrl;

  friend bool operator==(const FdGrayPackage&, const FdGrayPackage&) = default;
};

// Of an unwrapped reply. Nothing unless the item is online and has both a version and an address.
std::optional<FdGrayPackage> ParseFdGrayReply(std::string_view reply, std::string_view itemName);

// The work of QueryFDGrayInfo: false only for a null name or block. Without `tasks` no beacon is
// sent.
bool RunFdGrayQuery(const char* itemName, DWORD timeoutMs, FdGrayInfoBlock* info,
                    CTaskQueue* tasks);

}  // namespace kelozipto
