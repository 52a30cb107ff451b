// The version numbers in a file's version resource. Any thread.
#pragma once

#include <windows.h>

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace kelozipto {

struct FileVersionNumbers {
  DWORD mostSignificant = 0;
  DWORD leastSignificant = 0;

  friend auto operator<=>(const FileVersionNumbers&, const FileVersionNumbers&) = default;
};

struct FileVersion {
  WORD major = 0;
  WORD minor = 0;
  WORD build = 0;
  WORD revision = 0;

  friend auto operator<=>(const FileVersion&, const FileVersion&) = default;
};

// Refuses only a block larger than any version resource can be.
std::optional<FileVersionNumbers> GetFileVersionNumbers(const std::wstring& path);

// These two refuse a version resource of about 8 KiB or more, as the block's size counts it twice.
// The text is "1.2.3.4".
std::optional<FileVersion> GetFileVersionParts(const std::wstring& path);
std::optional<std::wstring> FormatFileVersion(const std::wstring& path);

// Straight from a loaded module, past the compatibility layer that edits the versions of system
// files.
std::optional<FileVersion> ReadVersionResource(HMODULE module);

// Whether that file in the parent of the module's folder has version major.0.build.revision or
// later.
bool IsParentFileVersionAtLeast(std::wstring_view fileName, WORD major, WORD build, WORD revision);

// This module's version as "1.2.3.4".
std::wstring GetModuleVersionText();

}  // namespace kelozipto
