// The browsers that the suite's cleaning component knows, by the file name of their image. Loaded
// on the task queue's thread and read on any, under a lock of its own.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/lock.h"

namespace kelozipto {

class BrowserNames {
 public:
  // Does nothing before Windows Vista, nor once there are names.
  void LoadCleanConfig();

  // The browser's display name. `fileName` is in lower case.
  std::optional<std::wstring> LookupCleanItemName(const std::wstring& fileName) const;

  void Clear() { names_.Lock()->clear(); }

 private:
  Guarded<std::map<std::wstring, std::wstring>> names_;
};

}  // namespace kelozipto
