// How many pop-up windows the suite's protection module has counted for each program. Loaded on the
// window thread and read on the cloud query worker, under a lock of its own.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <string_view>

#include "base/lock.h"

namespace kelozipto {

class PopupCounts {
 public:
  // Reads the protection module's log in the suite's folder.
  void LoadPopupStats();
  void LoadPopupStats(const std::wstring& logPath);

  DWORD GetPopupCount(std::wstring_view imagePath) const;

 private:
  Guarded<std::map<std::wstring, DWORD>> counts_;  // By image path in lower case.
};

PopupCounts& GetPopupStatsMap();

}  // namespace kelozipto
