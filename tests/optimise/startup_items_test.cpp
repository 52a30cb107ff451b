#include "optimise/startup_items.h"

#include <windows.h>

#include <shlobj.h>

#include <doctest/doctest.h>

#include "base/com.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/registry.h"
#include "base/system_facts.h"
#include "monitor/load_watch.h"
#include "support/sample_program.h"
#include "support/test_clock.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

RegistryKey CreateKey(HKEY hive, const std::wstring& name, REGSAM view = 0) {
  return RegistryKey::Create(hive, L"Software\\Microsoft\\Windows\\CurrentVersion\\" + name,
                             KEY_WRITE | view);
}

std::wstring StartupFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  REQUIRE(SHGetSpecialFolderPathW(nullptr, path, csidl, TRUE));
  return path;
}

void WriteShortcut(const std::wstring& path, const std::wstring& target) {
  const ComScope com;
  ComPtr<IShellLinkW> link;
  ComPtr<IPersistFile> file;
  REQUIRE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IShellLinkW, link.PutVoid())));
  link->SetPath(target.c_str());
  REQUIRE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.PutVoid())));
  REQUIRE(SUCCEEDED(file->Save(path.c_str(), TRUE)));
}

struct StartupFixture {
  TestClock clock{Tick{0}};
  CLoadWatch settings;
  CStartupItems items{settings};
};

TEST_CASE("A startup command line gives its program's path") {
  SetEnvironmentVariableW(L"APPS", L"D:\\Apps");
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"C:\\Tools\\tool.exe /start /min", L"c:\\tools\\tool.exe"},
      {L"\"C:\\Program Files\\App\\app.exe\" -min", L"c:\\program files\\app\\app.exe"},
      {L"%APPS%\\A b\\a.exe", L"d:\\apps\\a b\\a.exe"},
      {L"no dot", L"no dot"},
      {L"\"", L"\""},
      {L"", L""}};
  for (const auto& [command, path] : cases) CHECK(CommandLineToStartupPath(command) == path);
}

TEST_CASE_FIXTURE(StartupFixture, "Run entries count during the boot phase, unless disabled") {
  const RegistryKey run = CreateKey(HKEY_CURRENT_USER, L"Run");
  run.WriteText(L"On", L"C:\\on.exe -tray");
  run.WriteText(L"Off", L"C:\\off.exe");
  run.WriteText(L"Empty", L"");
  CreateKey(HKEY_LOCAL_MACHINE, L"RunOnce").WriteText(L"Once", L"C:\\once.exe");
  CreateKey(HKEY_LOCAL_MACHINE, L"Run", KEY_WOW64_64KEY).WriteText(L"Native", L"C:\\native.exe");
  const RegistryKey approved = CreateKey(HKEY_CURRENT_USER, L"Explorer\\StartupApproved\\Run");
  approved.WriteBinary(L"On", Bytes(12, 2));
  approved.WriteBinary(L"Off", Bytes(12, 3));

  items.Enumerate();
  CHECK(items.IsInBootPhase(L"C:\\ON.exe"));
  CHECK(items.IsInBootPhase(L"C:\\once.exe"));
  CHECK(items.IsInBootPhase(L"C:\\native.exe"));
  CHECK(items.IsInBootPhase(L"C:\\off.exe") == !IsWin8OrLater());
  CHECK_FALSE(items.IsInBootPhase(L""));

  clock.Advance(30min);
  CHECK_FALSE(items.IsInBootPhase(L"C:\\on.exe"));
  settings.bootPhaseMinutes = 31;
  CHECK(items.IsInBootPhase(L"C:\\on.exe"));
  run.DeleteValue(L"On");
  items.Enumerate();
  CHECK_FALSE(items.IsInBootPhase(L"C:\\on.exe"));
  CHECK(items.IsInBootPhase(L"C:\\once.exe"));

  // 49.7 days on, the tick count is back at 0, but the boot is long past.
  clock.Advance(Milliseconds{std::int64_t{1} << 32} - 30min);
  REQUIRE(Tick::Now() == Tick{0});
  CHECK_FALSE(items.IsInBootPhase(L"C:\\once.exe"));
}

TEST_CASE_FIXTURE(
    StartupFixture,
    "The Startup folders give programs, shortcuts' targets and other files as they are") {
  const std::wstring own = StartupFolder(CSIDL_STARTUP);
  const std::wstring program = InstallSample(JoinPath(own, L"direct.exe"));
  const std::wstring target = InstallSample(L"linked.exe");
  WriteShortcut(JoinPath(StartupFolder(CSIDL_COMMON_STARTUP), L"linked.lnk"), target);
  WriteShortcut(JoinPath(own, L"native.lnk"), L"C:\\Program Files (x86)\\X\\x.exe");
  const std::wstring script = JoinPath(own, L"tray.cmd");
  WriteTextFile(script, "MZ" + std::string(100, 'x'));

  items.Enumerate();
  CHECK(items.IsInBootPhase(program));
  CHECK(items.IsInBootPhase(target));
  CHECK(items.IsInBootPhase(L"C:\\Program Files\\X\\x.exe") == Is64BitOs());
  CHECK(items.IsInBootPhase(script));
}

}  // namespace
}  // namespace kelozipto::test
