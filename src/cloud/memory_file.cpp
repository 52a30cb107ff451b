#include "cloud/memory_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kelozipto {
namespace {

constexpr std::size_t kGrowStepBytes = 1024;

}  // namespace

CMemBufFile::CMemBufFile(CMemBufFile&& other) noexcept
    : buffer_(std::move(other.buffer_)),
      position_(std::exchange(other.position_, 0)),
      length_(std::exchange(other.length_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      maxLength_(other.maxLength_) {}

std::optional<std::size_t> CMemBufFile::Seek(std::ptrdiff_t offset, SeekOrigin origin) {
  std::int64_t target = offset;
  if (origin == SeekOrigin::kPosition) target += position_;
  if (origin == SeekOrigin::kEnd) target += length_;
  if (target < 0 || target > maxLength_) return std::nullopt;
  position_ = static_cast<std::size_t>(target);
  return position_;
}

std::size_t CMemBufFile::Read(std::span<std::uint8_t> bytes) {
  if (position_ >= length_) return 0;
  const std::size_t count = std::min(bytes.size(), length_ - position_);
  std::copy_n(Data() + position_, count, bytes.begin());
  position_ += count;
  return count;
}

bool CMemBufFile::Write(ByteView bytes) {
  if (bytes.empty()) return true;
  if (bytes.size() > maxLength_ - position_) return false;
  const std::size_t end = position_ + bytes.size();
  if (end > length_ && !SetLength(end)) return false;
  std::ranges::copy(bytes, Data() + position_);
  position_ = end;
  return true;
}

bool CMemBufFile::SetLength(std::size_t length) {
  if (length > maxLength_ || !GrowFile(length)) return false;
  if (length > length_) std::memset(Data() + length_, 0, length - length_);
  length_ = length;
  position_ = std::min(position_, length);
  return true;
}

void CMemBufFile::Close() {
  buffer_.Reset();
  position_ = length_ = capacity_ = 0;
}

// Growing by half keeps the cost of a large body linear.
bool CMemBufFile::GrowFile(std::size_t size) {
  if (size <= capacity_) return true;
  const std::size_t step = std::max(kGrowStepBytes, capacity_ / 2);
  const std::size_t capacity = std::clamp(capacity_ + step, size, maxLength_);
  void* const grown = std::realloc(buffer_.Get(), capacity);
  if (!grown) return false;
  buffer_.Release();
  buffer_.Reset(grown);
  capacity_ = capacity;
  return true;
}

}  // namespace kelozipto
