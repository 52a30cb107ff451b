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

void ByteWriter::WriteBytes(ByteView bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

}  // namespace kelozipto
