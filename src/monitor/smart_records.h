// How long each disk has been powered, from its SMART data as WMI offers it. Any thread.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace kelozipto {

struct SmartRecord {
  std::wstring instanceName;  // Begins with the disk's Plug and Play id.
  DWORD powerOnHours = 0;
};

// Empty when WMI or its storage class cannot be reached.
std::vector<SmartRecord> ReadSmartRecords();

// Looks in a disk's table of attributes.
std::optional<DWORD> FindPowerOnHours(ByteView vendorSpecific);

}  // namespace kelozipto
