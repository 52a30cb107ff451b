// What other processes ask of the manager's window with WM_COPYDATA. A pure function, which trusts
// no size and no terminator.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <variant>

#include "base/bytes.h"
#include "model/provider_records.h"
#include "monitor/provider_client.h"

namespace kelozipto {

// For one of the four codes that are answered through a section.
struct DataRequest {
  CopyDataCode code;
  HANDLE event;  // As the requester gave it, so possibly no event at all.
  std::wstring sectionName;
};

struct ResidualCheckRequest {
  DWORD pid;
  std::wstring imagePath;
};

struct ReloadExeEventsRequest {};

using CopyDataRequest =
    std::variant<DataRequest, ItemCommand, BundleEventBlock, ResidualCheckRequest,
                 WhiteProgramRecord, ReloadExeEventsRequest>;

// Nothing for an unknown code, a wrong size, or a request that asks to be ignored.
std::optional<CopyDataRequest> ParseCopyData(ULONG_PTR code, ByteView bytes);

}  // namespace kelozipto
