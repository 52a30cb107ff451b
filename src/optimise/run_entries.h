// The programs and services of a run. Each has the entry that the host is shown, whose texts may be
// cut, and beside it what the run acts on. Plain values and pure functions.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/process.h"
#include "kelozipto/records.h"
#include "optimise/optm_item.h"

namespace kelozipto {

struct OptmRunEntry {
  Reason reason = Reason::kNone;
  OptmItemEntry item{};
  ProcessIdentity process;
};

struct ServiceRunEntry {
  OptmItemEntry item{};
  std::wstring serviceName;
};

OptmRunEntry MakeRunEntry(const COptmProcess& program, Reason reason);
ServiceRunEntry MakeRunEntry(const COptmService& service);

// Whether `named`, as a host writes an image, names the image at `path`.
using ImageNaming = bool (*)(const std::wstring& named, const std::wstring& path);

// The host chose from a scan, so an entry with the id of a scanned program and no image, or that
// program's image in any form that `namesImage` sees through, means that program, whichever
// process has the id by now.
void AdoptScannedIdentity(OptmRunEntry& entry, std::span<const COptmProcess> scanned,
                          ImageNaming namesImage);

// Gives the host's entries the full names of the scanned services that they stand for. A cut name
// that fits several is left out, unless the host has chosen them all.
std::vector<ServiceRunEntry> ResolveServiceEntries(std::span<const OptmItemEntry> entries,
                                                   std::span<const COptmService> scanned);

}  // namespace kelozipto
