// The sequence of records in a data section: each begins with its size and type, and a zero header
// ends the list. The other side may write to the section at any time, so a record is copied out
// before it is judged. A reader or writer belongs to one thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>

#include "base/bytes.h"

namespace kelozipto {

class SectionReader {
 public:
  explicit SectionReader(ByteView view) : rest_(view) {}

  // The next record, if it has this type and the size of a Record and lies wholly inside the view.
  // Otherwise the position stays, so that another kind can be tried.
  template <PlainValue Record>
  std::optional<Record> Next(decltype(Record::type) type) {
    Record record{};
    if (!Peek(&record, sizeof record)) return std::nullopt;
    if (record.size != sizeof record || record.type != type) return std::nullopt;
    rest_ = rest_.subspan(sizeof record);
    return record;
  }

 private:
  bool Peek(void* target, std::size_t size) const;

  ByteView rest_;
};

// Starts an empty list, and keeps the end marker behind whatever it has written.
class SectionWriter {
 public:
  explicit SectionWriter(std::span<std::uint8_t> view);

  // False from the first record on that does not fit together with the end marker.
  template <PlainValue Record>
  bool Append(const Record& record) {
    return AppendBytes(AsBytes(record));
  }

 private:
  bool AppendBytes(ByteView record);

  std::span<std::uint8_t> rest_;
};

}  // namespace kelozipto
