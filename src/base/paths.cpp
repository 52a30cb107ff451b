#include "base/paths.h"

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "base/text.h"

// The linker's name for the first byte of the module being linked.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace kelozipto {
namespace {

constexpr std::wstring_view kSeparators = L"\\/";
constexpr DWORD kMaxTextLength = 64 * 1024;

// Repeats `query(buffer, size)` with a larger buffer until its answer, a length, shows that all
// fitted.
template <class Query>
std::optional<std::wstring> QueryText(Query query) {
  for (DWORD size = MAX_PATH; size <= kMaxTextLength; size *= 2) {
    std::wstring buffer(size, L'\0');
    const DWORD length = query(buffer.data(), size);
    if (length == 0) break;
    if (length < size) return FieldText(buffer);
  }
  return std::nullopt;
}

std::wstring PathOfModule(HMODULE module) {
  return QueryText(
             [=](wchar_t* text, DWORD size) { return GetModuleFileNameW(module, text, size); })
      .value_or(L"");
}

// The length of what ".." cannot climb out of: "C:\", "C:", "\\server\share\", "\" or nothing.
std::size_t RootLength(std::wstring_view path) {
  if (path.starts_with(L"\\\\")) {
    const std::size_t serverEnd = path.find(L'\\', 2);
    const std::size_t shareEnd =
        serverEnd == path.npos ? path.npos : path.find(L'\\', serverEnd + 1);
    return shareEnd == path.npos ? path.size() : shareEnd + 1;
  }
  const std::size_t drive = path.size() >= 2 && path[1] == L':' ? 2 : 0;
  return path.substr(drive).starts_with(L'\\') ? drive + 1 : drive;
}

// Whether `path` is `prefix`, or goes on from it with a backslash.
bool StartsWithComponents(std::wstring_view path, std::wstring_view prefix) {
  return StartsWithNoCase(path, prefix) &&
         (path.size() == prefix.size() || path[prefix.size()] == L'\\');
}

// What follows "\\?\", "\??\" or "\\.\" when it is no object's path: a drive's path, or "UNC\" and
// a share's. Windows resolves separators and dots only after the last of these prefixes.
std::wstring NormalizeLiteralPath(std::wstring_view rest, bool isParsed) {
  constexpr std::wstring_view kUnc = L"UNC\\";
  std::wstring path{rest};
  if (StartsWithNoCase(rest, kUnc)) path.replace(0, kUnc.size(), L"\\\\");
  return isParsed ? CanonicalPath(path) : path;
}

}  // namespace

HMODULE ThisModule() { return reinterpret_cast<HMODULE>(&__ImageBase); }
std::wstring ModulePath() { return PathOfModule(ThisModule()); }
std::wstring ModuleFolder() { return FolderOf(ModulePath()); }
std::wstring SuiteRoot() { return FolderOf(ModuleFolder()); }
std::wstring MakeSuitePath(std::wstring_view relative) { return JoinPath(SuiteRoot(), relative); }

std::wstring MakeModulePath(std::wstring_view relative) {
  return JoinPath(ModuleFolder(), relative);
}

std::wstring HostPath() { return PathOfModule(nullptr); }
std::wstring HostImageName() { return FileNameOf(HostPath()); }

bool IsTrayHost() { return EqualsNoCase(HostImageName(), L"Razozada.exe"); }

std::wstring WindowsFolder() { return QueryText(GetSystemWindowsDirectoryW).value_or(L""); }
std::wstring SystemFolder() { return QueryText(GetSystemDirectoryW).value_or(L""); }

std::wstring SpecialFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return {};
  return FieldText(path);
}

std::wstring JoinPath(std::wstring_view folder, std::wstring_view relative) {
  std::wstring path{folder};
  if (!folder.empty() && !relative.empty()) {
    if (!path.ends_with(L'\\')) path += L'\\';
    relative.remove_prefix(std::min(relative.find_first_not_of(kSeparators), relative.size()));
  }
  return CanonicalPath(path += relative);
}

std::wstring FileNameOf(std::wstring_view path) {
  const std::size_t separator = path.find_last_of(kSeparators);
  return std::wstring{separator == path.npos ? path : path.substr(separator + 1)};
}

std::wstring FolderOf(std::wstring_view path) {
  const std::size_t separator = path.find_last_of(kSeparators);
  if (separator == path.npos) return {};
  // "C:" alone would mean that drive's current folder.
  const bool inRoot = separator == 0 || (separator == 2 && path[1] == L':');
  return std::wstring{path.substr(0, inRoot ? separator + 1 : separator)};
}

std::wstring ExtensionOf(std::wstring_view path) {
  const std::wstring name = FileNameOf(path);
  return name.substr(std::min(name.rfind(L'.'), name.size()));
}

std::wstring ExpandEnvironment(std::wstring_view text) {
  const std::wstring source{text};
  return QueryText([&](wchar_t* expanded, DWORD size) {
           return ExpandEnvironmentStringsW(source.c_str(), expanded, size);
         })
      .value_or(source);
}

std::wstring CanonicalPath(std::wstring_view path) {
  const std::wstring text = ReplaceAll(path, L"/", L"\\");
  const std::wstring root = text.substr(0, RootLength(text));

  std::vector<std::wstring> components;
  for (std::wstring& component : Split(text.substr(root.size()), L'\\')) {
    if (component == L".") continue;
    const bool climbs = component == L"..";
    if (climbs && !components.empty() && components.back() != L"..") {
      components.pop_back();
    } else if (!climbs || root.empty()) {
      components.push_back(std::move(component));
    }
  }

  const bool finalBackslash = !components.empty() && text.ends_with(L'\\');
  return root + Join(components, L"\\") + (finalBackslash ? L"\\" : L"");
}

std::wstring LongPath(std::wstring_view path) {
  const std::wstring source{path};
  return QueryText([&](wchar_t* longPath, DWORD size) {
           return GetLongPathNameW(source.c_str(), longPath, size);
         })
      .value_or(source);
}

bool IsUnderFolder(std::wstring_view path, std::wstring_view folder) {
  std::wstring prefix = CanonicalPath(folder);
  if (prefix.empty()) return false;
  if (!prefix.ends_with(L'\\')) prefix += L'\\';
  const std::wstring canonical = CanonicalPath(path);
  return canonical.size() > prefix.size() && StartsWithNoCase(canonical, prefix);
}

std::wstring DevicePathToDosPath(std::wstring_view nativePath) {
  if (!StartsWithNoCase(nativePath, L"\\Device\\")) return {};
  const DWORD drives = GetLogicalDrives();
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    if (!(drives >> (letter - L'A') & 1)) continue;
    std::wstring drive{letter, L':'};
    wchar_t targets[2 * MAX_PATH] = {};
    if (!QueryDosDeviceW(drive.c_str(), targets, std::size(targets))) continue;
    const std::wstring device = FieldText(targets);
    if (!device.empty() && StartsWithComponents(nativePath, device)) {
      return drive += nativePath.substr(device.size());
    }
  }
  return {};
}

std::wstring NormalizeNtPath(std::wstring_view path) {
  constexpr std::wstring_view kSystemRoot = L"\\SystemRoot";
  constexpr std::wstring_view kDevices = L"\\Device\\";
  // Windows hands the text after these to the object manager as it stands.
  constexpr std::wstring_view kLiteralPrefixes[] = {L"\\\\?\\", L"\\??\\"};
  constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

  // After "GLOBALROOT" an object's path follows, which may start with a prefix again, as often as
  // the text is long.
  constexpr std::wstring_view kGlobalRoot = L"GLOBALROOT";

  for (;;) {
    const auto literal = std::ranges::find_if(
        kLiteralPrefixes, [&](std::wstring_view prefix) { return path.starts_with(prefix); });
    const bool isParsed = literal == std::end(kLiteralPrefixes) && path.starts_with(kDevicePrefix);
    if (literal == std::end(kLiteralPrefixes) && !isParsed) break;
    const std::wstring_view rest = path.substr(isParsed ? kDevicePrefix.size() : literal->size());
    if (!StartsWithComponents(rest, kGlobalRoot)) return NormalizeLiteralPath(rest, isParsed);
    path = rest.substr(kGlobalRoot.size());
  }
  if (StartsWithComponents(path, kSystemRoot)) {
    return WindowsFolder().append(path.substr(kSystemRoot.size()));
  }
  if (StartsWithNoCase(path, kDevices)) {
    std::wstring dosPath = DevicePathToDosPath(path);
    return dosPath.empty() ? std::wstring{path} : dosPath;
  }
  return CanonicalPath(path);
}

}  // namespace kelozipto
