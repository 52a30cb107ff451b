// An ini file, read and written through the system's private-profile functions. The object holds
// only the path, so every call sees the file as it is now. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelozipto {

class IniFile {
 public:
  explicit IniFile(std::wstring path) : path_(std::move(path)) {}

  const std::wstring& Path() const { return path_; }

  std::vector<std::wstring> SectionNames() const;
  std::vector<std::wstring> KeyNames(const std::wstring& section) const;

  // `fallback` stands for a missing key; for the numbers, also for an empty value.
  std::wstring ReadText(const std::wstring& section, const std::wstring& key,
                        const std::wstring& fallback = {}) const;
  int ReadInt(const std::wstring& section, const std::wstring& key, int fallback = 0) const;
  std::int64_t ReadInt64(const std::wstring& section, const std::wstring& key,
                         std::int64_t fallback = 0) const;

  // These change the file in place. They refuse a text that would spill into another line,
  // section or key.
  bool WriteText(const std::wstring& section, const std::wstring& key,
                 const std::wstring& value) const;
  bool WriteInt(const std::wstring& section, const std::wstring& key, std::int64_t value) const;
  bool DeleteSection(const std::wstring& section) const;

  // Lets `change` write to a copy, which takes the file's place only when that answers true.
  bool Rewrite(const std::function<bool(const IniFile& copy)>& change) const;

 private:
  std::wstring path_;
};

}  // namespace kelozipto
