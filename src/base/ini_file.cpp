#include "base/ini_file.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/files.h"
#include "base/text.h"
#include "base/writer_mutex.h"

namespace kelozipto {
namespace {

constexpr DWORD kFirstBufferLength = 512;
constexpr DWORD kMaxBufferLength = 4 * 1024 * 1024;

// One value, or with a null key or section the names of all, each ended by a NUL.
std::wstring ReadProfile(const std::wstring& path, const wchar_t* section, const wchar_t* key,
                         const wchar_t* fallback) {
  std::wstring text;
  for (DWORD size = kFirstBufferLength;; size *= 2) {
    text.resize(size);
    text.resize(GetPrivateProfileStringW(section, key, fallback, text.data(), size, path.c_str()));
    // A value that was cut comes back one short of the buffer, a list two.
    if (text.size() < size - 2 || size >= kMaxBufferLength) return text;
  }
}

bool HoldsNoneOf(std::wstring_view text, std::wstring_view characters) {
  return text.find_first_of(characters) == text.npos;
}

}  // namespace

bool IniFile::IsWithinLimit() const { return FileSize(path_).value_or(0) <= maxBytes_; }

bool IniFile::IsUnreadable() const {
  // A region that another process has locked fails only the read, so the file is read whole.
  const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(maxBytes_, SIZE_MAX));
  return ReadFileContent(path_, limit).outcome == FileContent::Outcome::kUnreadable;
}

std::vector<std::wstring> IniFile::SectionNames() const {
  if (!IsWithinLimit()) return {};
  return Split(ReadProfile(path_, nullptr, nullptr, L""), L'\0');
}

std::vector<std::wstring> IniFile::KeyNames(const std::wstring& section) const {
  if (!IsWithinLimit()) return {};
  return Split(ReadProfile(path_, section.c_str(), nullptr, L""), L'\0');
}

std::wstring IniFile::ReadText(const std::wstring& section, const std::wstring& key,
                               const std::wstring& fallback) const {
  if (!IsWithinLimit()) return fallback;
  return ReadProfile(path_, section.c_str(), key.c_str(), fallback.c_str());
}

int IniFile::ReadInt(const std::wstring& section, const std::wstring& key, int fallback) const {
  if (!IsWithinLimit()) return fallback;
  return static_cast<int>(
      GetPrivateProfileIntW(section.c_str(), key.c_str(), fallback, path_.c_str()));
}

std::int64_t IniFile::ReadInt64(const std::wstring& section, const std::wstring& key,
                                std::int64_t fallback) const {
  const std::wstring text = ReadText(section, key);
  return text.empty() ? fallback : ParseInt64(text);
}

bool IniFile::WriteText(const std::wstring& section, const std::wstring& key,
                        const std::wstring& value) const {
  const bool staysInPlace = HoldsNoneOf(section, L"]\r\n") && HoldsNoneOf(key, L"=\r\n") &&
                            !Trim(key).starts_with(L'[') && HoldsNoneOf(value, L"\r\n");
  return staysInPlace && IsWithinLimit() &&
         WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), path_.c_str());
}

bool IniFile::WriteInt(const std::wstring& section, const std::wstring& key,
                       std::int64_t value) const {
  return WriteText(section, key, Format(L"%lld", value));
}

bool IniFile::DeleteSection(const std::wstring& section) const {
  return IsWithinLimit() &&
         WritePrivateProfileStringW(section.c_str(), nullptr, nullptr, path_.c_str());
}

bool IniFile::Rewrite(const std::function<bool(const IniFile& copy)>& change, IfDamaged ifDamaged,
                      Milliseconds wait) const {
  bool isChanged = false;
  // Between this reading and the replacement, another host's replacement would be lost.
  const auto rewrite = [&] {
    std::optional<Bytes> content = FileExists(path_) ? ReadWholeFile(path_, maxBytes_) : Bytes{};
    if (!content && ifDamaged == IfDamaged::kStartAfresh && !IsWithinLimit()) content.emplace();

    FileReplacement replacement{path_};
    const IniFile copy{replacement.TemporaryPath(), maxBytes_};
    isChanged = content && WriteBufferToFile(copy.Path(), *content) && change(copy) &&
                copy.IsWithinLimit() && replacement.Commit();
  };
  Exclusively(rewrite, wait);
  return isChanged;
}

void IniFile::Exclusively(const std::function<void()>& action, Milliseconds wait) const {
  std::optional<WriterMutex> writers;
  if (writerMutex_) writers.emplace(writerMutex_, wait);
  action();
}

bool IniFile::ExclusivelyIfFree(const std::function<void()>& action) const {
  std::optional<WriterMutex> writers;
  if (writerMutex_) writers.emplace(writerMutex_, 0ms);
  if (writers && writers->IsBusy()) return false;
  action();
  return true;
}

}  // namespace kelozipto
