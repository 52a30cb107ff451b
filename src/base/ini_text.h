// An ini file read in one pass from its bytes, for the long lists that the suite keeps in such
// files: a lookup of the system's profile functions searches the whole file each time, so reading
// thousands of entries that way takes time in proportion to their square. The answers are those
// of the profile functions. Pure and immutable once built, so any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/bytes.h"

namespace kelozipto {

class IniText {
 public:
  // Unicode with its byte-order mark, UTF-8 with its mark, or else the system's code page. Nothing
  // for more than `maxLines` lines that are not blank, which would cost many times their size.
  static std::optional<IniText> Parse(ByteView bytes, std::size_t maxLines);

  // Nothing for a file that is missing, larger than `maxBytes` or longer than `maxLines`.
  static std::optional<IniText> Read(const std::wstring& path, std::size_t maxBytes,
                                     std::size_t maxLines);

  // In the file's order, a name as often as it heads a section.
  const std::vector<std::wstring>& SectionNames() const { return names_; }

  // As the profile functions answer: from the first section of that name, its first key of that
  // name, without regard to case; `fallback` for a missing key or one without a value.
  std::wstring ReadText(std::wstring_view section, std::wstring_view key,
                        std::wstring_view fallback = {}) const;

  // As GetPrivateProfileInt answers: `fallback` where ReadText would fall back or gives an empty
  // text, else its leading number, which may be hexadecimal ("0x"), octal ("0o") or binary ("0b"),
  // and which wraps round at 32 bits.
  int ReadInt(std::wstring_view section, std::wstring_view key, int fallback = 0) const;

  // The values of the first section of that name by lower-cased key, the first of each name, and
  // empty for a key without one. For a section of many keys, which ReadText would each look for
  // among all the others.
  std::unordered_map<std::wstring, std::wstring> ReadSection(std::wstring_view section) const;

 private:
  struct Key {
    std::wstring name;
    std::optional<std::wstring> value;  // Nothing for a line without '='.
  };
  struct Section {
    std::wstring name;
    std::vector<Key> keys;
  };

  IniText() : sections_(1), firstByName_{{L"", 0}} {}
  void AddLine(std::wstring_view line);
  const Section* FindSection(std::wstring_view name) const;

  // The first holds the keys before any heading. A heading without a name is listed nowhere, but
  // found as the name "", like that first section.
  std::vector<Section> sections_;
  std::vector<std::wstring> names_;
  std::unordered_map<std::wstring, std::size_t> firstByName_;  // Lower-cased.
};

}  // namespace kelozipto
