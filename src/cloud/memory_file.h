// A file in memory with a limit to its length, in which a response is collected. An operation that
// fails changes nothing. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "base/bytes.h"
#include "base/handle.h"

namespace kelozipto {

enum class SeekOrigin { kStart, kPosition, kEnd };

class CMemBufFile {
 public:
  explicit CMemBufFile(std::size_t maxLength) : maxLength_(maxLength) {}
  // Leaves `other` empty, with its limit.
  CMemBufFile(CMemBufFile&& other) noexcept;

  std::size_t GetLength() const { return length_; }
  std::size_t GetPosition() const { return position_; }
  ByteView View() const { return {Data(), length_}; }

  // The new position, which may lie beyond the end. Nothing before the start or beyond the limit.
  std::optional<std::size_t> Seek(std::ptrdiff_t offset, SeekOrigin origin = SeekOrigin::kStart);

  // How many bytes there were to read.
  std::size_t Read(std::span<std::uint8_t> bytes);

  // These fail when the limit would be passed or memory is short. A gap is filled with zeros.
  [[nodiscard]] bool Write(ByteView bytes);
  [[nodiscard]] bool SetLength(std::size_t length);

  // Gives the memory back and leaves the file empty.
  void Close();

 private:
  static void Free(void* block) { std::free(block); }

  std::uint8_t* Data() const { return static_cast<std::uint8_t*>(buffer_.Get()); }
  bool GrowFile(std::size_t size);

  Unique<void*, Free> buffer_;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  std::size_t capacity_ = 0;
  std::size_t maxLength_;
};

}  // namespace kelozipto
