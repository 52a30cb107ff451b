#include "monitor/process_image.h"

#include <windows.h>

#include <psapi.h>

#include <utility>

#include "base/handle.h"
#include "base/paths.h"
#include "base/process.h"
#include "suite/snapshot_provider.h"

namespace kelozipto {
namespace {

std::wstring ReadMainModuleName(DWORD pid) {
  const UniqueHandle process = OpenProcessForReading(pid);
  if (!process) return {};
  wchar_t name[MAX_PATH];
  const DWORD length = GetModuleBaseNameW(process.Get(), nullptr, name, MAX_PATH);
  return {name, length};
}

}  // namespace

std::wstring GetProcessImagePath(DWORD pid) {
  if (auto listed = GetProcessPathFromProvider(pid); listed && !listed->empty()) {
    return std::move(*listed);
  }
  const auto image = QueryProcessImagePath(pid);
  if (!image) return {};
  return image->isDosPath ? LongPath(NormalizeNtPath(image->path))
                          : NormalizeNtPath(DevicePathToDosPath(image->path));
}

std::wstring GetProcessBaseName(DWORD pid) {
  if (std::wstring name = ReadMainModuleName(pid); !name.empty()) return name;
  ProcessSnapshot snapshot = CreateProcessSnapshot();
  while (auto process = snapshot.Next()) {
    if (process->pid == pid) return std::move(process->exeName);
  }
  return {};
}

}  // namespace kelozipto
