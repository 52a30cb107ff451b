#include "base/bytes.h"

namespace kelozipto {

std::wstring WideTextIn(ByteView bytes) {
  std::wstring text;
  ByteReader reader{bytes};
  while (const wchar_t c = reader.Read<wchar_t>().value_or(L'\0')) text += c;
  return text;
}

std::optional<ByteView> ByteReader::ReadBytes(std::size_t count) {
  if (count > rest_.size()) return std::nullopt;
  const ByteView bytes = rest_.first(count);
  rest_ = rest_.subspan(count);
  return bytes;
}

std::optional<std::wstring> ByteReader::ReadWideText(std::size_t characters) {
  // Dividing, because a count from outside could overflow when multiplied.
  if (characters > rest_.size() / sizeof(wchar_t)) return std::nullopt;
  return WideTextIn(*ReadBytes(characters * sizeof(wchar_t)));
}

void ByteWriter::WriteBytes(ByteView bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

}  // namespace kelozipto
