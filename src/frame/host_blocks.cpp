#include "frame/host_blocks.h"

#include <algorithm>

namespace kelozipto {
namespace {

template <class Listing>
Listing* CopyToArray(std::span<const Listing> listings) {
  if (listings.empty()) return nullptr;
  auto array = std::make_unique<Listing[]>(listings.size());
  std::ranges::copy(listings, array.get());
  return array.release();
}

// The array knows its own length, so it does not matter what the host has done to the count.
template <class Record>
void FreeArray(Record* array) {
  delete[] static_cast<OwningRecord<Record>*>(array);
}

}  // namespace

ProcDataExtBlock* CopyExtension(const ProcDataExtBlock* extension) {
  return extension ? new ProcDataExtBlock{*extension} : nullptr;
}

void FreeExtension(ProcDataExtBlock* extension) {
  // With another size it is not one of ours, or no longer intact.
  if (extension && extension->size == sizeof(ProcDataExtBlock)) delete extension;
}

void FreeAllDataBlock(AllDataBlock* block) {
  if (!block) return;
  FreeArray(block->programs);
  FreeArray(block->services);
  delete[] block->buffer;
  delete block;
}

void FreeProcDataRecord(ProcDataRecord* record) { delete static_cast<ProgramListing*>(record); }

AllDataPtr MakeAllDataBlock(std::span<const ProgramListing> programs,
                            std::span<const ServiceListing> services) {
  AllDataPtr block{new AllDataBlock{}};
  block->programs = CopyToArray(programs);
  block->programCount = programs.size();
  block->services = CopyToArray(services);
  block->serviceCount = services.size();
  return block;
}

}  // namespace kelozipto
