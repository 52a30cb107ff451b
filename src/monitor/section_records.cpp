#include "monitor/section_records.h"

#include <algorithm>
#include <cstring>

#include "base/fault_guard.h"
#include "model/provider_records.h"

namespace kelozipto {
namespace {

constexpr std::size_t kEndMarkerSize = sizeof(PerfRecordHeader);

}  // namespace

bool SectionReader::Peek(void* target, std::size_t size) const {
  return size <= rest_.size() && RunGuarded([&] { std::memcpy(target, rest_.data(), size); });
}

SectionWriter::SectionWriter(std::span<std::uint8_t> view) : rest_(view) { AppendBytes({}); }

bool SectionWriter::AppendBytes(ByteView record) {
  const bool written = record.size() + kEndMarkerSize <= rest_.size() && RunGuarded([&] {
                         std::ranges::fill(rest_.subspan(record.size(), kEndMarkerSize), 0);
                         std::ranges::copy(record, rest_.begin());
                       });
  rest_ = rest_.subspan(written ? record.size() : rest_.size());
  return written;
}

}  // namespace kelozipto
