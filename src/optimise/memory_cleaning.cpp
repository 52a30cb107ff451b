#include "optimise/memory_cleaning.h"

#include <windows.h>

#include "base/library.h"
#include "base/system_facts.h"
#include "kelozipto/records.h"

namespace kelozipto {
namespace {

constexpr ULONG kSystemFileCacheInformation = 0x15;
constexpr ULONG kSystemMemoryListInformation = 0x50;
constexpr ULONG kSystemCombinePhysicalMemoryInformation = 0x82;

// As both limits of the file cache's working set, its fourth and fifth words, this empties it.
constexpr ULONG kEmptyCache = 0xFFFFFFFF;

struct MemoryListCommand {
  DWORD flag;
  ULONG command;
};

constexpr MemoryListCommand kMemoryListCommands[] = {
    {kEmptyWorkingSets, 2}, {kPurgeLowPriorityStandby, 5}, {kPurgeStandby, 4}, {kFlushModified, 3}};

}  // namespace

std::vector<MemoryCommand> PlanMemoryCommands(DWORD flags, WindowsGeneration windows) {
  std::vector<MemoryCommand> commands;
  if ((flags & kCombineMemory) && windows.win10) {
    commands.push_back({kSystemCombinePhysicalMemoryInformation, {0, 0, 0}});
  }
  if (flags & kTrimFileCache) {
    commands.push_back(
        {kSystemFileCacheInformation, {0, 0, 0, kEmptyCache, kEmptyCache, 0, 0, 0, 0}});
  }
  if (!windows.vistaOrLater) return commands;
  for (const auto& [flag, command] : kMemoryListCommands) {
    if (flags & flag) commands.push_back({kSystemMemoryListInformation, {command}});
  }
  return commands;
}

void CleanSystemMemory(DWORD flags) {
  static auto* const setSystemInformation =
      FindSystemFunction<LONG NTAPI(ULONG, void*, ULONG)>(L"ntdll.dll", "NtSetSystemInformation");
  if (!setSystemInformation) return;
  for (auto& [informationClass, words] : PlanMemoryCommands(flags, {IsVistaOrLater(), IsWin10()})) {
    setSystemInformation(informationClass, words.data(), words.size() * sizeof(ULONG));
  }
}

}  // namespace kelozipto
