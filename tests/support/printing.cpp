#include "support/printing.h"

#include <windows.h>

#include <cwchar>
#include <iterator>

namespace kelozipto {

doctest::String PrintWideText(std::wstring_view text) {
  std::wstring quoted = L"L\"";
  for (const wchar_t character : text) {
    wchar_t shown[8] = {character};
    if (character < L' ') std::swprintf(shown, std::size(shown), L"\\x%02X", character);
    quoted += shown;
  }
  quoted += L'"';

  constexpr size_t kMostBytesPerCharacter = 3;
  std::string bytes(quoted.size() * kMostBytesPerCharacter + 1, '\0');
  WideCharToMultiByte(CP_UTF8, 0, quoted.c_str(), -1, bytes.data(), bytes.size(), nullptr, nullptr);
  return bytes.c_str();
}

}  // namespace kelozipto
