#include "base/command_line.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "base/files.h"
#include "base/paths.h"
#include "base/registry.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr wchar_t kExeExtension[] = L".exe";
constexpr wchar_t kAppPathsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr DWORD kSearchResultLength = 300;

// Where the word that goes on at `from` ends.
std::size_t WordEnd(std::wstring_view line, std::size_t from) {
  return std::min(line.find_first_of(kCommandLineBlanks, from), line.size());
}

ExePathAndArgs WithArguments(std::wstring_view path, std::wstring_view rest) {
  return {std::wstring{path}, std::wstring{SkipBlanks(rest)}};
}

std::optional<std::wstring> FindOnSearchPath(const std::wstring& name) {
  wchar_t path[kSearchResultLength] = {};
  const DWORD length =
      SearchPathW(nullptr, name.c_str(), kExeExtension, kSearchResultLength, path, nullptr);
  if (length == 0 || length >= kSearchResultLength || !FileExists(path)) return std::nullopt;
  return path;
}

std::optional<std::wstring> FindInAppPaths(std::wstring name) {
  if (!EndsWithNoCase(name, kExeExtension)) name += kExeExtension;
  const std::wstring value =
      RegistryKey::Open(HKEY_LOCAL_MACHINE, kAppPathsKey + name).ReadText(L"").value_or(L"");
  std::wstring_view path = Trim(value);
  if (path.size() >= 2 && path.starts_with(L'"') && path.ends_with(L'"')) {
    path = path.substr(1, path.size() - 2);
  }
  if (path.empty()) return std::nullopt;
  return std::wstring{path};
}

std::optional<ExePathAndArgs> SplitQuoted(std::wstring_view line) {
  const std::size_t close = line.find(L'"', 1);
  if (close == line.npos || close == 1) return std::nullopt;
  return WithArguments(line.substr(1, close - 1), line.substr(close + 1));
}

std::optional<ExePathAndArgs> SplitAfterBareName(std::wstring_view line) {
  const std::size_t end = WordEnd(line, 0);
  const auto path = FindExePath(line.substr(0, end));
  if (!path) return std::nullopt;
  return WithArguments(*path, line.substr(end));
}

// An unquoted path may hold blanks itself, so only the file system can tell where it ends.
std::optional<ExePathAndArgs> SplitAfterExistingFile(std::wstring_view line) {
  for (std::size_t end = 0; end < line.size();) {
    end = WordEnd(line, end + 1);
    const std::wstring path{line.substr(0, end)};
    if (FileExists(path)) return WithArguments(path, line.substr(end));
  }
  return std::nullopt;
}

}  // namespace

std::wstring_view SkipBlanks(std::wstring_view text) {
  return text.substr(std::min(text.find_first_not_of(kCommandLineBlanks), text.size()));
}

std::optional<std::wstring> FindExePath(std::wstring_view fileName) {
  if (fileName.empty() || fileName.find(L'\\') != fileName.npos) return std::nullopt;
  std::wstring name{fileName};
  if (auto path = FindOnSearchPath(name)) return path;
  return FindInAppPaths(std::move(name));
}

std::optional<ExePathAndArgs> CommandLineToExePathAndArgs(std::wstring_view commandLine) {
  const std::wstring expanded = ExpandEnvironment(commandLine);
  const std::wstring_view line = SkipBlanks(expanded);
  if (line.starts_with(L'"')) return SplitQuoted(line);
  if (line.find(L'\\') == line.npos) return SplitAfterBareName(line);
  return SplitAfterExistingFile(line);
}

std::wstring QuoteArgument(std::wstring_view argument) {
  // Backslashes are escapes only in front of a quote, be it the argument's or the closing one.
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'"') quoted.append(backslashes + 1, L'\\');
    backslashes = c == L'\\' ? backslashes + 1 : 0;
    quoted += c;
  }
  return quoted.append(backslashes, L'\\') += L'"';
}

}  // namespace kelozipto
