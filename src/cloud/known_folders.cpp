#include "cloud/known_folders.h"

#include <windows.h>

#include <shlobj.h>

#include "base/paths.h"
#include "base/registry.h"
#include "base/settings.h"

namespace kelozipto {
namespace {

constexpr wchar_t kBrowserAppPathKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Kelonav6.exe";
constexpr wchar_t kBrowserUpdaterKey[] = L"Software\\Kelo\\Kelonav6\\Update\\ClientState\\";

std::wstring ReadUserPath(const std::wstring& key, const wchar_t* name) {
  return ExpandEnvironment(RegistryKey::Open(HKEY_CURRENT_USER, key).ReadText(name).value_or(L""));
}

}  // namespace

KnownFolders FindKnownFolders() {
  KnownFolders folders;
  folders.suiteRoot = SuiteRoot();
  folders.browser = FindBrowserFolder();
  if (const std::wstring appData = SpecialFolder(CSIDL_APPDATA); !appData.empty()) {
    folders.suiteAppData = JoinPath(appData, L"Zodazuvo");
  }
  folders.windows = WindowsFolder();
  if (!folders.windows.empty()) {
    folders.packageCache = folders.windows.substr(0, 1) + L":\\ProgramData\\Package Cache";
    folders.shellPath = JoinPath(folders.windows, L"explorer.exe");
  }
  return folders;
}

std::wstring FindBrowserFolder() {
  if (std::wstring folder = ReadUserPath(kBrowserAppPathKey, L"Path"); !folder.empty()) {
    return folder;
  }
  // The uninstaller lies two folders below the browser's own.
  const std::wstring uninstaller =
      ReadUserPath(kBrowserUpdaterKey + CurrentSettings().browserUpdaterId, L"UninstallString");
  return FolderOf(FolderOf(FolderOf(uninstaller)));
}

}  // namespace kelozipto
