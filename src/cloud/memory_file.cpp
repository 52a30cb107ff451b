#include "cloud/memory_file.h"

#include <algorithm>
#include <utility>

namespace kelozipto {
namespace {

constexpr std::size_t kGrowStepBytes = 1024;

}  // namespace

CMemBufFile::CMemBufFile(CMemBufFile&& other) noexcept
    : buffer_(std::move(other.buffer_)),
      length_(std::exchange(other.length_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      maxLength_(other.maxLength_) {}

bool CMemBufFile::Write(ByteView bytes) {
  if (bytes.size() > maxLength_ - length_ || !GrowFile(length_ + bytes.size())) return false;
  std::ranges::copy(bytes, static_cast<std::uint8_t*>(buffer_.Get()) + length_);
  length_ += bytes.size();
  return true;
}

std::string_view CMemBufFile::Text() const {
  const std::string_view text = AsText(View());
  return text.substr(0, text.find('\0'));
}

std::uint8_t* CMemBufFile::Detach() {
  length_ = capacity_ = 0;
  return static_cast<std::uint8_t*>(buffer_.Release());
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
