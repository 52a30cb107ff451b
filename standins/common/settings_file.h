// The ini file beside a stand-in through which a test steers it. Any thread.
#pragma once

#include <cstdint>

#include "base/ini_file.h"
#include "base/numbers.h"
#include "base/paths.h"

namespace kelozipto {

inline IniFile StandInSettings(const wchar_t* fileName) {
  constexpr std::uint64_t kMaxSettingsBytes = 64 * kKiB;
  return IniFile{MakeModulePath(fileName), kMaxSettingsBytes};
}

}  // namespace kelozipto
