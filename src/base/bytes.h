// Raw bytes, and the reading and writing of little-endian records in them. The reader trusts no
// length: what is not there is not read.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kelozipto {

static_assert(std::endian::native == std::endian::little,
              "values are copied as they lie in memory");

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// A number or record that is nothing but its bytes.
template <class T>
concept PlainValue =
    std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> && !std::ranges::view<T>;

// The bytes of a text, without a terminator.
inline ByteView AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline ByteView AsBytes(std::wstring_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size() * sizeof(wchar_t)};
}

template <PlainValue T>
requires(!std::is_array_v<T>) ByteView AsBytes(const T& value) {
  return {reinterpret_cast<const std::uint8_t*>(&value), sizeof value};
}

inline std::string_view AsText(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The UTF-16 text in `bytes` up to its first NUL, or all of it when it has none.
std::wstring WideTextIn(ByteView bytes);

// A read that fails gives nothing and leaves the position where it was.
class ByteReader {
 public:
  explicit ByteReader(ByteView bytes) : rest_(bytes) {}

  template <PlainValue T>
  std::optional<T> Read() {
    const auto bytes = ReadBytes(sizeof(T));
    if (!bytes) return std::nullopt;
    T value;
    std::memcpy(&value, bytes->data(), sizeof value);
    return value;
  }

  std::optional<ByteView> ReadBytes(std::size_t count);
  bool Skip(std::size_t count) { return ReadBytes(count).has_value(); }

  ByteView Rest() const { return rest_; }
  std::size_t Remaining() const { return rest_.size(); }

 private:
  ByteView rest_;
};

class ByteWriter {
 public:
  template <PlainValue T>
  void Write(const T& value) {
    WriteBytes(AsBytes(value));
  }
  void WriteBytes(ByteView bytes);

  ByteView View() const { return bytes_; }
  std::size_t Size() const { return bytes_.size(); }
  Bytes Take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

}  // namespace kelozipto
