#include "monitor/image_path_resolver.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "base/command_line.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/system_facts.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr std::wstring_view kEndOfLibrary = L" \t,";
constexpr wchar_t kLibraryExtension[] = L".dll";

std::wstring_view From(std::wstring_view text, std::size_t position) {
  return text.substr(std::min(position, text.size()));
}

std::wstring_view SkipWord(std::wstring_view text) {
  return From(text, text.find_first_of(kCommandLineBlanks));
}

std::wstring_view LeadingLibraryPath(std::wstring_view text) {
  if (!text.starts_with(L'"')) return text.substr(0, text.find_first_of(kEndOfLibrary));
  const std::size_t closingQuote = text.find(L'"', 1);
  return closingQuote == text.npos ? L"" : text.substr(1, closingQuote - 1);
}

void TrimTrailingDots(std::wstring& text) {
  while (text.ends_with(L'.')) text.pop_back();
}

// The file system as the target sees it. That differs from our own view when the target is a
// 64-bit process, which WOW64 does not redirect.
class TargetView {
 public:
  explicit TargetView(DWORD pid)
      : native_(IsWow64ProcessHandle(GetCurrentProcess()) && !IsWow64ProcessId(pid)) {}

  std::wstring Expand(std::wstring_view path) const {
    const std::wstring expanded = ToLower(ExpandEnvironment(path));
    const bool inProgramFiles =
        ContainsNoCase(path, L"%ProgramFiles%") || ContainsNoCase(path, L"%CommonProgramFiles%");
    if (!native_ || !inProgramFiles) return expanded;
    return ReplaceAll(expanded, L"program files (x86)", L"program files");
  }

  std::optional<std::wstring> SearchLibrary(const std::wstring& name) const {
    std::optional<NoFsRedirectionScope> scope;
    if (native_) scope.emplace();
    wchar_t found[MAX_PATH];
    const DWORD length =
        SearchPathW(nullptr, name.c_str(), kLibraryExtension, MAX_PATH, found, nullptr);
    if (length == 0 || length >= MAX_PATH) return std::nullopt;
    return std::wstring{found, length};
  }

  bool Has(const std::wstring& path) const {
    if (FileExists(path)) return true;
    if (!native_) return false;
    const NoFsRedirectionScope scope;
    return FileExists(path);
  }

 private:
  bool native_;
};

}  // namespace

std::optional<RundllArgs> ParseRundllArgs(std::wstring_view arguments) {
  RundllArgs parsed;
  std::wstring_view rest = SkipBlanks(arguments);
  while (rest.starts_with(L'/') || rest.starts_with(L'-')) {
    rest.remove_prefix(1);
    parsed.sta |= StartsWithNoCase(rest, L"sta");
    parsed.localServer |= StartsWithNoCase(rest, L"localserver");
    rest = SkipBlanks(SkipWord(rest));
  }
  parsed.library = LeadingLibraryPath(rest);
  if (parsed.library.empty()) return std::nullopt;
  return parsed;
}

std::wstring GetArgsAfterImagePath(std::wstring_view imagePath, std::wstring_view commandLine) {
  const std::size_t position = FindNoCase(commandLine, imagePath);
  if (position == commandLine.npos) return std::wstring{commandLine};
  std::wstring_view rest = From(commandLine, position + imagePath.size());
  if (rest.starts_with(L'"')) rest.remove_prefix(1);
  return std::wstring{SkipBlanks(rest)};
}

CImagePathResolver::CImagePathResolver(DWORD pid, std::wstring commandLine)
    : pid_(pid), commandLine_(std::move(commandLine)) {}

std::wstring CImagePathResolver::Resolve() const {
  const std::wstring_view fromProgram = From(commandLine_, FindNoCase(commandLine_, L"rundll32"));
  auto arguments = ParseRundllArgs(SkipWord(fromProgram));
  if (!arguments) return {};

  const TargetView view{pid_};
  std::wstring library = std::move(arguments->library);
  if (expandVariables && library.find(L'%') != library.npos) library = view.Expand(library);
  if (search && library.find(L':') == library.npos) {
    library = view.SearchLibrary(library).value_or(library);
  }
  if (library.empty() || EndsWithNoCase(library, kLibraryExtension) || view.Has(library)) {
    return library;
  }
  TrimTrailingDots(library);
  return library + kLibraryExtension;
}

}  // namespace kelozipto
