// One running service as the Service Control Manager describes it. A plain value.
#pragma once

#include <windows.h>

#include <string>

#include "base/record_pool.h"

namespace kelozipto {

struct ServiceRecord {
  std::wstring name;  // The internal (key) name.
  std::wstring displayName;
  std::wstring imagePath;  // The executable, or the service library in a shared host.
  std::wstring description;
  DWORD pid = 0;  // The host process; 0 when it could not be read.
  bool perUserInstance = false;
  std::wstring templateName;  // What a per-user instance is known by to the cloud.
  std::wstring arguments;
};

using CServiceRecordPool = CRecordPool<ServiceRecord>;

}  // namespace kelozipto
