// What the host has been shown by the last scan. The window thread writes it and the host's threads
// read it.
#pragma once

#include <windows.h>

#include <atomic>
#include <span>
#include <vector>

#include "base/lock.h"
#include "frame/host_blocks.h"
#include "frame/optimisation_run.h"
#include "frame/user_choices.h"
#include "optimise/group_info.h"
#include "optimise/group_rule.h"
#include "optimise/optm_item.h"

namespace kelozipto {

// The block that GetAllData posts.
struct AllDataRequest {
  ReplyTarget target;
  DWORD options = 0;
  bool gameMode = false;
};

struct HostData {
  std::atomic<bool> infoWindowRegistered = false;
  Guarded<std::vector<COptmProcess>> scannedProcesses;
  Guarded<std::vector<COptmService>> scannedServices;
  CGroupInfoMap groups;                            // Of the last GetAllData.
  Guarded<std::vector<ProgramListing>> win10Soft;  // What it set aside.

  void ForgetScannedItems() {
    scannedProcesses.Lock()->clear();
    scannedServices.Lock()->clear();
  }
};

ProgramListing MakeProgramListing(const COptmProcess& item, const GroupedView& view);
ServiceListing MakeServiceListing(const COptmService& item, const GroupedView& view);

// Adds up the items that are selected, less those that the user has unchecked. A program that hangs
// or strains the CPU or the disk counts all the same.
SimulationResult SimulateClosing(std::span<const COptmProcess> programs,
                                 std::span<const COptmService> services,
                                 const UserChoices& choices);

}  // namespace kelozipto
