// The lists that are handed to the host: how they are allocated, and how they are freed when they
// come back. Any thread.
#pragma once

#include <windows.h>

#include <memory>
#include <span>
#include <utility>

#include "kelozipto/records.h"

namespace kelozipto {

// Both take null.
ProcDataExtBlock* CopyExtension(const ProcDataExtBlock* extension);
void FreeExtension(ProcDataExtBlock* extension);

// A record that owns its extension block. It adds no field, so an array of these is the array that
// the host expects.
template <class Record>
class OwningRecord : public Record {
 public:
  OwningRecord() : Record{} {}
  OwningRecord(const OwningRecord& other) : Record(other) {
    this->extension = CopyExtension(other.extension);
  }
  OwningRecord(OwningRecord&& other) noexcept : Record(other) { other.extension = nullptr; }
  OwningRecord& operator=(OwningRecord other) noexcept {
    std::swap<Record>(*this, other);
    return *this;
  }
  ~OwningRecord() { FreeExtension(this->extension); }

  // Attaches an empty block if there is none yet.
  ProcDataExtBlock& Extension() {
    static constexpr ProcDataExtBlock kEmpty{sizeof(ProcDataExtBlock), {}, 0, 0};
    if (!this->extension) this->extension = CopyExtension(&kEmpty);
    return *this->extension;
  }
};

using ProgramListing = OwningRecord<ProcDataRecord>;
using ServiceListing = OwningRecord<SvcDataRecord>;
static_assert(sizeof(ProgramListing) == sizeof(ProcDataRecord));
static_assert(sizeof(ServiceListing) == sizeof(SvcDataRecord));

// Both take null, and free the extension blocks too.
void FreeAllDataBlock(AllDataBlock* block);
void FreeProcDataRecord(ProcDataRecord* record);

struct AllDataDeleter {
  void operator()(AllDataBlock* block) const { FreeAllDataBlock(block); }
};
using AllDataPtr = std::unique_ptr<AllDataBlock, AllDataDeleter>;

// Copies the records. An empty list has no array.
AllDataPtr MakeAllDataBlock(std::span<const ProgramListing> programs,
                            std::span<const ServiceListing> services);

}  // namespace kelozipto
