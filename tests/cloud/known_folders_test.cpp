#include "cloud/known_folders.h"

#include <doctest/doctest.h>

#include "base/registry.h"
#include "base/settings.h"

namespace kelozipto {
namespace {

TEST_CASE("The browser's folder is its registered path, else three steps above its uninstaller") {
  const KnownFolders folders = FindKnownFolders();
  CHECK(folders.browser.empty());
  CHECK(folders.packageCache == L"C:\\ProgramData\\Package Cache");

  RegistryKey::Create(HKEY_CURRENT_USER, L"Software\\Kelo\\Kelonav6\\Update\\ClientState\\" +
                                             CurrentSettings().browserUpdaterId)
      .WriteText(L"UninstallString", L"C:\\Nav\\6.1\\Installer\\setup.exe");
  const RegistryKey appPath = RegistryKey::Create(
      HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Kelonav6.exe");
  appPath.WriteText(L"Path", L"");
  CHECK(FindBrowserFolder() == L"C:\\Nav");

  appPath.WriteText(L"Path", L"D:\\Browser");
  CHECK(FindBrowserFolder() == L"D:\\Browser");
}

}  // namespace
}  // namespace kelozipto
