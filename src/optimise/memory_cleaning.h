// What a run asks of the system's memory manager. Any thread.
#pragma once

#include <windows.h>

#include <vector>

namespace kelozipto {

// One call of NtSetSystemInformation.
struct MemoryCommand {
  ULONG informationClass = 0;
  std::vector<ULONG> information;

  friend bool operator==(const MemoryCommand&, const MemoryCommand&) = default;
};

struct WindowsGeneration {
  bool vistaOrLater = false;
  bool win10 = false;
};

// The commands that the memory-cleaning flags stand for on such a Windows, in their order.
std::vector<MemoryCommand> PlanMemoryCommands(DWORD flags, WindowsGeneration windows);

// Gives those commands. Whether the system obeys is not looked at.
void CleanSystemMemory(DWORD flags);

}  // namespace kelozipto
