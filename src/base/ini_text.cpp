#include "base/ini_text.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <utility>

#include "base/files.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr std::uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
constexpr std::uint8_t kUtf16Mark[] = {0xFF, 0xFE};
constexpr std::uint8_t kUtf16BigEndianMark[] = {0xFE, 0xFF};

bool StartsWith(ByteView bytes, ByteView mark) {
  return bytes.size() >= mark.size() && std::ranges::equal(bytes.first(mark.size()), mark);
}

std::wstring Utf16(ByteView bytes, bool bigEndian) {
  std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
  for (std::size_t at = 0; at < text.size(); ++at) {
    const std::uint8_t first = bytes[2 * at], second = bytes[2 * at + 1];
    text[at] = static_cast<wchar_t>(bigEndian ? first << 8 | second : second << 8 | first);
  }
  return text;
}

// Unlike the text helpers, this keeps what follows a NUL, as the profile functions do.
std::wstring FromCodePage(UINT codePage, ByteView bytes) {
  const auto* const data = reinterpret_cast<const char*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  std::wstring text(MultiByteToWideChar(codePage, 0, data, size, nullptr, 0), L'\0');
  text.resize(MultiByteToWideChar(codePage, 0, data, size, text.data(), text.size()));
  return text;
}

std::wstring Decode(ByteView bytes) {
  if (StartsWith(bytes, kUtf16Mark)) return Utf16(bytes.subspan(std::size(kUtf16Mark)), false);
  if (StartsWith(bytes, kUtf16BigEndianMark)) {
    return Utf16(bytes.subspan(std::size(kUtf16BigEndianMark)), true);
  }
  if (StartsWith(bytes, kUtf8Mark))
    return FromCodePage(CP_UTF8, bytes.subspan(std::size(kUtf8Mark)));
  return FromCodePage(CP_ACP, bytes);
}

// The profile functions also take the end-of-file character for a space.
bool IsSpace(wchar_t c) { return c == 0x1A || std::iswspace(c); }

std::wstring_view TrimSpace(std::wstring_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// A value in matching quotes loses them.
std::wstring Unquoted(std::wstring_view value) {
  const bool quoted = value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
                      value.back() == value.front();
  return std::wstring{quoted ? value.substr(1, value.size() - 2) : value};
}

// A value stops at a NUL, as a C string would.
std::wstring_view UpToNul(std::wstring_view text) { return text.substr(0, text.find(L'\0')); }

std::uint32_t DigitValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'z') return c - L'a' + 10;
  if (c >= L'A' && c <= L'Z') return c - L'A' + 10;
  return UINT32_MAX;
}

int LeadingProfileNumber(std::wstring_view text) {
  while (!text.empty() && text.front() <= L' ') text.remove_prefix(1);
  const bool negative = !text.empty() && text.front() == L'-';
  if (!text.empty() && (text.front() == L'-' || text.front() == L'+')) text.remove_prefix(1);
  std::uint32_t base = 10;
  if (text.size() >= 2 && text[0] == L'0') {
    constexpr std::pair<wchar_t, std::uint32_t> kPrefixes[] = {{L'x', 16}, {L'o', 8}, {L'b', 2}};
    const auto prefix = std::ranges::find(kPrefixes, static_cast<wchar_t>(std::towlower(text[1])),
                                          &std::pair<wchar_t, std::uint32_t>::first);
    if (prefix != std::end(kPrefixes)) {
      base = prefix->second;
      text.remove_prefix(2);
    }
  }
  std::uint32_t value = 0;
  for (const wchar_t c : text) {
    const std::uint32_t digit = DigitValue(c);
    if (digit >= base) break;
    value = value * base + digit;
  }
  return static_cast<int>(negative ? 0u - value : value);
}

}  // namespace

std::optional<IniText> IniText::Parse(ByteView bytes, std::size_t maxLines) {
  const std::wstring text = Decode(bytes);
  IniText ini;
  std::size_t lines = 0;
  for (std::wstring_view rest = text; !rest.empty();) {
    const std::size_t end = rest.find_first_of(L"\r\n");
    const std::size_t next = end == rest.npos ? rest.size() : end + 1;
    const std::wstring_view line = TrimSpace(rest.substr(0, next));
    rest.remove_prefix(next);
    if (line.empty()) continue;
    if (++lines > maxLines) return std::nullopt;
    ini.AddLine(line);
  }
  return ini;
}

std::optional<IniText> IniText::Read(const std::wstring& path, std::size_t maxBytes,
                                     std::size_t maxLines) {
  const auto bytes = ReadWholeFile(path, maxBytes);
  return bytes ? Parse(*bytes, maxLines) : std::nullopt;
}

void IniText::AddLine(std::wstring_view line) {
  // A heading runs to its last bracket. Without one, the line is taken for a key.
  if (const std::size_t close = line.rfind(L']');
      line.front() == L'[' && close != 0 && close != line.npos) {
    const std::wstring_view name = UpToNul(TrimSpace(line.substr(1, close - 1)));
    if (!name.empty()) names_.emplace_back(name);
    firstByName_.try_emplace(ToLower(name), sections_.size());
    sections_.push_back({std::wstring{name}, {}});
    return;
  }
  const std::size_t equals = line.find(L'=');
  Key key{std::wstring{UpToNul(TrimSpace(line.substr(0, equals)))}, std::nullopt};
  if (equals != line.npos) key.value.emplace(UpToNul(TrimSpace(line.substr(equals + 1))));
  // No name is ever looked for that could find a key without one.
  if (!key.name.empty()) sections_.back().keys.push_back(std::move(key));
}

const IniText::Section* IniText::FindSection(std::wstring_view name) const {
  const auto found = firstByName_.find(ToLower(TrimSpace(name)));
  return found == firstByName_.end() ? nullptr : &sections_[found->second];
}

std::wstring IniText::ReadText(std::wstring_view section, std::wstring_view key,
                               std::wstring_view fallback) const {
  const Section* const found = FindSection(section);
  if (!found) return std::wstring{fallback};
  key = TrimSpace(key);
  const auto match = std::ranges::find_if(
      found->keys, [&](const Key& candidate) { return EqualsNoCase(candidate.name, key); });
  if (match == found->keys.end() || !match->value) return std::wstring{fallback};
  return Unquoted(*match->value);
}

int IniText::ReadInt(std::wstring_view section, std::wstring_view key, int fallback) const {
  const std::wstring text = ReadText(section, key);
  return text.empty() ? fallback : LeadingProfileNumber(text);
}

std::unordered_map<std::wstring, std::wstring> IniText::ReadSection(
    std::wstring_view section) const {
  std::unordered_map<std::wstring, std::wstring> values;
  const Section* const found = FindSection(section);
  if (!found) return values;
  for (const Key& key : found->keys) {
    values.try_emplace(ToLower(key.name), key.value ? Unquoted(*key.value) : std::wstring{});
  }
  return values;
}

}  // namespace kelozipto
