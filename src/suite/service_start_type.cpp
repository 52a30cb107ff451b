#include "suite/service_start_type.h"

#include "suite/resident_library.h"

namespace kelozipto {
namespace {

constinit StartLibrary library{L"netmon\\KeloSysOpt.dll"};

}  // namespace

bool LoadServiceTypeLibrary() { return library.Load() != nullptr; }

void ChangeServiceTypeByName(const std::wstring& serviceName, int startType) {
  const auto change = library.Find<ChangeServiceTypeByNameFunction>("ChangeServiceTypeByName");
  if (change) change(serviceName.c_str(), std::to_wstring(startType).c_str());
}

}  // namespace kelozipto
