// A growing block of bytes with a limit, in which a response is collected. The block comes from the
// C runtime, so that it can be handed to the host without a copy. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/bytes.h"
#include "base/handle.h"

namespace kelozipto {

class CMemBufFile {
 public:
  explicit CMemBufFile(std::size_t maxLength) : maxLength_(maxLength) {}
  CMemBufFile(CMemBufFile&& other) noexcept;

  // Appends. False, with nothing changed, when the limit would be passed or memory is short.
  [[nodiscard]] bool Write(ByteView bytes);

  std::size_t GetLength() const { return length_; }
  ByteView View() const { return {static_cast<const std::uint8_t*>(buffer_.Get()), length_}; }
  // Up to the first zero byte.
  std::string_view Text() const;

  // Gives up the block, which std::free frees, and leaves the file empty.
  std::uint8_t* Detach();

 private:
  static void Free(void* block) { std::free(block); }

  bool GrowFile(std::size_t size);

  Unique<void*, Free> buffer_;
  std::size_t length_ = 0;
  std::size_t capacity_ = 0;
  std::size_t maxLength_;
};

}  // namespace kelozipto
