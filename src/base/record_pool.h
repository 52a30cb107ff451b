// Recycles the records that scans create and drop by the hundred. Any thread; the pool's lock is
// never held while a record is made or freed.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <utility>

#include "base/lock.h"

namespace kelozipto {

template <class Record>
class CRecordPool;

template <class Record>
struct ReturnToPool {
  void operator()(Record* record) const {
    std::unique_ptr<Record> owned{record};
    if (pool) pool->Put(std::move(owned));
  }

  CRecordPool<Record>* pool = nullptr;
};

// A record that goes back by itself to its pool, which must outlive it.
template <class Record>
using Pooled = std::unique_ptr<Record, ReturnToPool<Record>>;

template <class Record>
class CRecordPool {
 public:
  static constexpr std::size_t kMaxSpareRecords = 300;

  // The oldest spare record, else a new one; blank either way.
  Pooled<Record> Get() {
    std::unique_ptr<Record> record = TakeOldest();
    if (record) {
      // Copying, unlike moving, lets the record's texts keep their buffers.
      const Record blank{};
      *record = blank;
    } else {
      record = std::make_unique<Record>();
    }
    return Pooled<Record>{record.release(), {this}};
  }

  // Frees the record when the pool is full.
  void Put(std::unique_ptr<Record> record) {
    const auto spares = spares_.Lock();
    if (!record || spares->count == kMaxSpareRecords) return;
    spares->ring[(spares->oldest + spares->count++) % kMaxSpareRecords] = std::move(record);
  }

  void Clear() {
    Spares dropped;
    std::swap(dropped, *spares_.Lock());
  }

  std::size_t SpareCount() const { return spares_.Lock()->count; }

 private:
  // A fixed ring, since Put runs in destructors and must not allocate.
  struct Spares {
    std::array<std::unique_ptr<Record>, kMaxSpareRecords> ring;
    std::size_t oldest = 0;
    std::size_t count = 0;
  };

  std::unique_ptr<Record> TakeOldest() {
    const auto spares = spares_.Lock();
    if (spares->count == 0) return nullptr;
    --spares->count;
    const std::size_t index =
        std::exchange(spares->oldest, (spares->oldest + 1) % kMaxSpareRecords);
    return std::move(spares->ring[index]);
  }

  Guarded<Spares> spares_;
};

}  // namespace kelozipto
