#include "optimise/startup_items.h"

#include <windows.h>

#include <shlobj.h>
#include <shlwapi.h>

#include <chrono>
#include <utility>

#include "base/clock.h"
#include "base/com.h"
#include "base/files.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/registry.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "monitor/load_watch.h"

namespace kelozipto {
namespace {

using Texts = std::set<std::wstring>;
using UniqueIdList = Unique<LPITEMIDLIST, CoTaskMemFree>;

constexpr const wchar_t* kApprovedKeys[] = {
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32"};
constexpr const wchar_t* kRunKeys[] = {L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                       L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"};

constexpr int kWindows2000Class = 1;

// The Task Manager's record of an entry: its state, then when that was set.
constexpr std::size_t kApprovalBytes = 12;
constexpr std::uint8_t kApprovalDisabled = 3;

void ReadStartupApproved(HKEY hive, const wchar_t* subkey, REGSAM view, Texts& disabled) {
  const auto key = RegistryKey::Open(hive, subkey, KEY_QUERY_VALUE | view);
  for (const std::wstring& name : key.ValueNames()) {
    const Bytes approval = key.ReadBinary(name).value_or(Bytes{});
    if (approval.empty() || approval.size() > kApprovalBytes) continue;
    if (approval.front() == kApprovalDisabled) disabled.insert(name);
  }
}

Texts ReadDisabledNames() {
  Texts disabled;
  if (!IsWin8OrLater()) return disabled;
  const REGSAM view = Is64BitOs() ? KEY_WOW64_64KEY : 0;
  for (const HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    for (const wchar_t* subkey : kApprovedKeys) ReadStartupApproved(hive, subkey, view, disabled);
  }
  return disabled;
}

void ReadRunKey(const RegistryKey& key, const Texts& disabled, Texts& paths) {
  for (const std::wstring& name : key.ValueNames()) {
    if (disabled.contains(name)) continue;
    if (const auto command = key.ReadText(name)) paths.insert(CommandLineToStartupPath(*command));
  }
}

Texts ReadRunKeys() {
  const Texts disabled = ReadDisabledNames();
  Texts paths;
  const auto read = [&](HKEY hive, REGSAM view) {
    for (const wchar_t* subkey : kRunKeys) {
      ReadRunKey(RegistryKey::Open(hive, subkey, KEY_QUERY_VALUE | view), disabled, paths);
    }
  };

  // Windows 2000 refuses the view flags.
  const REGSAM view = GetOsVersionClass() == kWindows2000Class ? 0 : KEY_WOW64_32KEY;
  read(HKEY_CURRENT_USER, view);
  read(HKEY_LOCAL_MACHINE, view);
  if (Is64BitOs()) {
    const NoFsRedirectionScope nativeFiles;
    read(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY);
  }
  return paths;
}

template <PlainValue T>
std::optional<T> ReadAt(HANDLE file, LONG offset) {
  T value{};
  DWORD read = 0;
  if (SetFilePointer(file, offset, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !ReadFile(file, &value, sizeof value, &read, nullptr) || read != sizeof value) {
    return std::nullopt;
  }
  return value;
}

// What the shell calls a target that is no file.
std::wstring ParsingNameOf(IShellLinkW& link) {
  UniqueIdList item;
  ComPtr<IShellFolder> desktop;
  STRRET packed{};
  wchar_t name[MAX_PATH] = {};
  if (FAILED(link.GetIDList(item.Put())) || !item || FAILED(SHGetDesktopFolder(desktop.Put())) ||
      FAILED(desktop->GetDisplayNameOf(item.Get(), SHGDN_FORPARSING, &packed)) ||
      FAILED(StrRetToBufW(&packed, item.Get(), name, MAX_PATH))) {
    return {};
  }
  return FieldText(name);
}

std::wstring ProgramOfFolderEntry(const std::wstring& path) {
  if (IsPeFile(path)) return path;
  const std::wstring target = ResolveShortcut(path);
  if (!Is64BitOs() || FileExists(target)) return target;
  // In a 32-bit process the shell expands a shortcut's %ProgramFiles% to the 32-bit folder.
  return ReplaceAll(target, L"\\Program Files (x86)\\", L"\\Program Files\\");
}

void ReadStartupFolder(int csidl, Texts& paths) {
  const std::wstring folder = SpecialFolder(csidl);
  if (folder.empty()) return;
  WIN32_FIND_DATAW entry;
  const UniqueFindHandle search{FindFirstFileW(JoinPath(folder, L"*").c_str(), &entry)};
  if (!search) return;
  do {
    const bool isFolder = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (isFolder || EqualsNoCase(entry.cFileName, L"desktop.ini")) continue;
    paths.insert(ToLower(ProgramOfFolderEntry(JoinPath(folder, entry.cFileName))));
  } while (FindNextFileW(search.Get(), &entry));
}

}  // namespace

void CStartupItems::Enumerate() {
  Texts paths = ReadRunKeys();
  {
    const ComScope com;
    for (const int csidl : {CSIDL_COMMON_STARTUP, CSIDL_STARTUP}) ReadStartupFolder(csidl, paths);
  }
  paths.erase(L"");
  *paths_.Lock() = std::move(paths);
}

bool CStartupItems::IsInBootPhase(std::wstring_view path) const {
  if (Uptime() >= std::chrono::minutes{settings_.bootPhaseMinutes.load()}) return false;
  const std::wstring key = ToLower(path);
  return paths_.Lock()->contains(key);
}

std::wstring CommandLineToStartupPath(std::wstring_view commandLine) {
  std::wstring_view program =
      commandLine.substr(0, commandLine.find(L' ', commandLine.rfind(L'.')));
  if (program.size() >= 2 && program.starts_with(L'"') && program.ends_with(L'"')) {
    program = program.substr(1, program.size() - 2);
  }
  return ToLower(ExpandEnvironment(program));
}

bool IsPeFile(const std::wstring& path) {
  const UniqueHandle file{CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr)};
  const auto header = file ? ReadAt<IMAGE_DOS_HEADER>(file.Get(), 0) : std::nullopt;
  return header && header->e_magic == IMAGE_DOS_SIGNATURE &&
         ReadAt<DWORD>(file.Get(), header->e_lfanew) == DWORD{IMAGE_NT_SIGNATURE};
}

// A file that is neither a program nor a shortcut may still be something that the system starts,
// such as a script, so it counts as itself.
std::wstring ResolveShortcut(const std::wstring& path) {
  ComPtr<IShellLinkW> link;
  ComPtr<IPersistFile> file;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              link.PutVoid())) ||
      FAILED(link->QueryInterface(IID_IPersistFile, file.PutVoid())) ||
      FAILED(file->Load(path.c_str(), STGM_READ))) {
    return path;
  }

  // A target that is missing fails to resolve, and still has its path.
  link->Resolve(nullptr, SLR_NO_UI | SLR_NOSEARCH | SLR_NOUPDATE);
  wchar_t buffer[MAX_PATH] = {};
  link->GetPath(buffer, MAX_PATH, nullptr, 0);
  std::wstring target = FieldText(buffer);
  if (target.empty()) target = ParsingNameOf(*link);
  return target.empty() ? path : target;
}

}  // namespace kelozipto
