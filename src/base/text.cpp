#include "base/text.h"

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "base/numbers.h"
#include "base/scope_exit.h"

namespace kelozipto {
namespace {

constexpr UINT kSimplifiedChineseCodePage = 936;

template <class Char>
using View = std::basic_string_view<Char>;
template <class Char>
using Text = std::basic_string<Char>;

template <class Char>
View<Char> UpToNul(View<Char> text) {
  return text.substr(0, text.find(Char{}));
}

std::wstring Decode(UINT codePage, std::string_view bytes) {
  bytes = UpToNul(bytes);
  const int size = SaturateToInt(bytes.size());
  const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  std::wstring text(length, L'\0');
  text.resize(MultiByteToWideChar(codePage, 0, bytes.data(), size, text.data(), length));
  return text;
}

std::string Encode(UINT codePage, std::wstring_view text) {
  text = UpToNul(text);
  const auto convert = [&](char* output, int size) {
    return WideCharToMultiByte(codePage, 0, text.data(), SaturateToInt(text.size()), output, size,
                               nullptr, nullptr);
  };
  const int size = convert(nullptr, 0);
  std::string bytes(size, '\0');
  bytes.resize(convert(bytes.data(), size));
  return bytes;
}

template <class Char>
Char Lower(Char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<Char>(c - 'A' + 'a');
  if constexpr (std::is_same_v<Char, wchar_t>) {
    if (c > 0x7F) CharLowerBuffW(&c, 1);
  }
  return c;
}

constexpr auto kSameLetter = [](auto a, auto b) { return a == b || Lower(a) == Lower(b); };

template <class Char>
Text<Char> Lowered(View<Char> text) {
  Text<Char> lowered{text};
  for (Char& c : lowered) c = Lower(c);
  return lowered;
}

template <class Char>
View<Char> Trimmed(View<Char> text, View<Char> characters) {
  const std::size_t first = text.find_first_not_of(characters);
  if (first == text.npos) return text.substr(text.size());
  return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

template <class Char>
std::vector<Text<Char>> Pieces(View<Char> text, View<Char> separator) {
  std::vector<Text<Char>> pieces;
  while (!text.empty()) {
    const std::size_t end = separator.empty() ? text.npos : text.find(separator);
    if (end != 0) pieces.emplace_back(text.substr(0, end));
    if (end == text.npos) break;
    text.remove_prefix(end + separator.size());
  }
  return pieces;
}

template <class Char>
Text<Char> Replaced(View<Char> text, View<Char> from, View<Char> to) {
  if (from.empty()) return Text<Char>{text};
  Text<Char> replaced;
  for (std::size_t at = text.find(from); at != text.npos; at = text.find(from)) {
    replaced.append(text.substr(0, at)).append(to);
    text.remove_prefix(at + from.size());
  }
  return replaced += text;
}

template <class Char>
std::int64_t LeadingNumber(View<Char> text) {
  using Limits = std::numeric_limits<std::int64_t>;
  const auto isBlank = [](Char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);

  std::int64_t magnitude = 0;
  for (const Char c : text) {
    if (c < '0' || c > '9') break;
    const int digit = c - '0';
    if (magnitude > (Limits::max() - digit) / 10) return negative ? Limits::min() : Limits::max();
    magnitude = magnitude * 10 + digit;
  }
  return negative ? -magnitude : magnitude;
}

// The toolchain's printf behaves alike on every Windows, which the system's does not; but it reads
// "%s" and "%c" as narrow even in a wide format, where Windows programmers mean wide.
std::wstring WithWideConversions(std::wstring_view format) {
  std::wstring result;
  for (std::size_t percent = format.find(L'%'); percent != format.npos;
       percent = format.find(L'%')) {
    const std::size_t letter = format.find_first_not_of(L"-+ #.*0123456789", percent + 1);
    if (letter == format.npos) break;
    result += format.substr(0, letter);
    if (format[letter] == L's' || format[letter] == L'c') result += L'l';
    result += format[letter];
    format.remove_prefix(letter + 1);
  }
  return result += format;
}

template <class Char, class Printer>
Text<Char> Printed(Printer print, const Char* format, std::va_list arguments) {
  std::va_list measured;
  va_copy(measured, arguments);
  const int length = print(nullptr, 0, format, measured);
  va_end(measured);
  if (length <= 0) return {};
  Text<Char> text(length, Char{});
  print(text.data(), text.size() + 1, format, arguments);
  return text;
}

template <class Char>
void Fill(std::span<Char> field, View<Char> text) {
  if (field.empty()) return;
  const std::size_t length = text.copy(field.data(), field.size() - 1);
  std::ranges::fill(field.subspan(length), Char{});
}

}  // namespace

std::wstring Utf8ToCString(std::string_view utf8) { return Decode(CP_UTF8, utf8); }
std::wstring Utf8StdStringToCString(const std::string& utf8) { return Utf8ToCString(utf8); }
std::wstring AnsiToCString(std::string_view ansi) { return Decode(CP_THREAD_ACP, ansi); }
std::string CStringToUtf8(std::wstring_view text) { return Encode(CP_UTF8, text); }
std::string CStringToAnsi(std::wstring_view text) { return Encode(CP_THREAD_ACP, text); }

std::string CStringToCodePage936(std::wstring_view text) {
  return Encode(kSimplifiedChineseCodePage, text);
}

std::wstring ToLower(std::wstring_view text) { return Lowered(text); }
std::string ToLower(std::string_view text) { return Lowered(text); }

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  return std::ranges::equal(a, b, kSameLetter);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, kSameLetter);
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  return EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::size_t FindNoCase(std::wstring_view text, std::wstring_view needle) {
  const auto match = std::ranges::search(text, needle, kSameLetter);
  return match.empty() ? text.npos : static_cast<std::size_t>(match.begin() - text.begin());
}

bool ContainsNoCase(std::wstring_view text, std::wstring_view needle) {
  return FindNoCase(text, needle) != text.npos;
}

std::wstring_view Trim(std::wstring_view text, std::wstring_view characters) {
  return Trimmed(text, characters);
}

std::string_view Trim(std::string_view text, std::string_view characters) {
  return Trimmed(text, characters);
}

std::vector<std::wstring> Split(std::wstring_view text, std::wstring_view separator) {
  return Pieces(text, separator);
}

std::vector<std::wstring> Split(std::wstring_view text, wchar_t separator) {
  return Pieces(text, std::wstring_view{&separator, 1});
}

std::vector<std::string> Split(std::string_view text, char separator) {
  return Pieces(text, std::string_view{&separator, 1});
}

std::vector<std::wstring> SplitToLowerCase(std::wstring_view text, std::wstring_view separator) {
  return Split(ToLower(text), separator);
}

std::vector<std::wstring> SplitToLowerCase(std::wstring_view text, wchar_t separator) {
  return Split(ToLower(text), separator);
}

std::wstring Join(std::span<const std::wstring> pieces, std::wstring_view separator) {
  std::wstring joined;
  for (const std::wstring& piece : pieces) {
    if (&piece != pieces.data()) joined += separator;
    joined += piece;
  }
  return joined;
}

std::wstring ReplaceAll(std::wstring_view text, std::wstring_view from, std::wstring_view to) {
  return Replaced(text, from, to);
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  return Replaced(text, from, to);
}

int ParseInt(std::wstring_view text) { return SaturateToInt(LeadingNumber(text)); }
int ParseInt(std::string_view text) { return SaturateToInt(LeadingNumber(text)); }
std::int64_t ParseInt64(std::wstring_view text) { return LeadingNumber(text); }
std::int64_t ParseInt64(std::string_view text) { return LeadingNumber(text); }

std::wstring Format(const wchar_t* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const ScopeExit end{[&] { va_end(arguments); }};
  return Printed(__mingw_vsnwprintf, WithWideConversions(format).c_str(), arguments);
}

std::string Format(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const ScopeExit end{[&] { va_end(arguments); }};
  return Printed(__mingw_vsnprintf, format, arguments);
}

std::string ToHex(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

void CopyToField(std::span<wchar_t> field, std::wstring_view text) { Fill(field, text); }
void CopyToField(std::span<char> field, std::string_view text) { Fill(field, text); }

std::wstring FieldText(std::span<const wchar_t> field) {
  return {field.begin(), std::ranges::find(field, L'\0')};
}

std::string FieldText(std::span<const char> field) {
  return {field.begin(), std::ranges::find(field, '\0')};
}

}  // namespace kelozipto
