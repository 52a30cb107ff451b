#include "base/paths.h"

#include <windows.h>

#include <shellapi.h>

#include <string>

#include <doctest/doctest.h>

#include "base/command_line.h"
#include "base/files.h"
#include "base/handle.h"
#include "base/library.h"
#include "base/registry.h"
#include "base/scope_exit.h"
#include "base/text.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

TEST_CASE("Joined paths have one backslash at the seam and never climb above the root") {
  const struct {
    std::wstring folder, relative, joined;
  } cases[] = {{LR"(C:\a\)", LR"(\b)", LR"(C:\a\b)"},
               {LR"(C:\a\b)", LR"(..\c\.\d.dll)", LR"(C:\a\c\d.dll)"},
               {LR"(C:\a)", LR"(../../../b)", LR"(C:\b)"},
               {LR"(C:\a)", LR"(b\)", LR"(C:\a\b\)"},
               {LR"(C:\a)", L"", LR"(C:\a)"},
               {LR"(\\host\share\a)", LR"(..\..\b)", LR"(\\host\share\b)"},
               {L"a", LR"(..\..\..\b)", LR"(..\..\b)"}};
  for (const auto& row : cases) CHECK(JoinPath(row.folder, row.relative) == row.joined);
  CHECK(MakeSuitePath(L"x.dll") == MakeModulePath(LR"(..\x.dll)"));
}

TEST_CASE("A path comes apart into folder, name and extension") {
  CHECK(FolderOf(LR"(C:\a\b.exe)") == LR"(C:\a)");
  CHECK(FolderOf(LR"(C:\a)") == LR"(C:\)");
  CHECK(FolderOf(L"b.exe").empty());
  CHECK(FileNameOf(L"b.exe") == L"b.exe");
  CHECK(ExtensionOf(LR"(C:\a\b.tar.GZ)") == L".GZ");
  CHECK(ExtensionOf(LR"(C:\a.b\c)").empty());
}

TEST_CASE("A folder holds only what really lies below it") {
  CHECK(IsUnderFolder(LR"(c:\APP\sub\a.exe)", LR"(C:\App)"));
  CHECK(IsUnderFolder(LR"(C:\a.exe)", LR"(C:\)"));
  CHECK_FALSE(IsUnderFolder(LR"(C:\Apple\a.exe)", LR"(C:\App)"));
  CHECK_FALSE(IsUnderFolder(LR"(C:\App\..\a.exe)", LR"(C:\App)"));
  CHECK_FALSE(IsUnderFolder(LR"(\a.exe)", L""));
}

TEST_CASE("Native paths become drive paths, a device's name matching only up to a backslash") {
  constexpr wchar_t kDevice[] = LR"(\Device\HarddiskVolume71)";
  REQUIRE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, L"Q:", kDevice));
  const ScopeExit remove{[] { DefineDosDeviceW(DDD_REMOVE_DEFINITION, L"Q:", nullptr); }};
  CHECK(DevicePathToDosPath(LR"(\device\harddiskvolume71\a\B.exe)") == LR"(Q:\a\B.exe)");
  CHECK(DevicePathToDosPath(LR"(\Device\HarddiskVolume710\a.exe)").empty());
  CHECK(DevicePathToDosPath(LR"(Q:\a.exe)").empty());

  CHECK(NormalizeNtPath(LR"(\systemroot\System32\smss.exe)") ==
        WindowsFolder() + LR"(\System32\smss.exe)");
  const struct {
    std::wstring form, plain;
  } cases[] = {{LR"(\??\C:\a.exe)", LR"(C:\a.exe)"},
               {LR"(\\?\Q:\a\B.exe)", LR"(Q:\a\B.exe)"},
               {LR"(\\.\Q:\a\..\B.exe)", LR"(Q:\B.exe)"},
               {LR"(\\?\UNC\host\share\a.exe)", LR"(\\host\share\a.exe)"},
               {LR"(\\?\GLOBALROOT\Device\HarddiskVolume71\a.exe)", LR"(Q:\a.exe)"},
               {LR"(\Device\HarddiskVolume71\x\.\a.exe)", LR"(Q:\x\.\a.exe)"},
               {L"Q:/a/./b/../B.exe", LR"(Q:\a\B.exe)"},
               // Windows takes what follows these prefixes literally, and so opens no such file.
               {L"\\\\?\\Q:/a.exe", L"Q:/a.exe"},
               {LR"(\??\Q:\a\..\B.exe)", LR"(Q:\a\..\B.exe)"},
               {LR"(\Device\HarddiskVolume710\a.exe)", LR"(\Device\HarddiskVolume710\a.exe)"},
               {LR"(\SystemRooted\a.exe)", LR"(\SystemRooted\a.exe)"}};
  for (const auto& [form, plain] : cases) CHECK(NormalizeNtPath(form) == plain);

  // A text may nest the prefixes as deeply as its length allows.
  std::wstring nested;
  for (int depth = 0; depth < 100'000; ++depth) nested += L"\\\\?\\GLOBALROOT";
  CHECK(NormalizeNtPath(nested + LR"(\??\Q:\a.exe)") == LR"(Q:\a.exe)");
}

TEST_CASE("A variable expands whatever its length") {
  const std::wstring value(3 * MAX_PATH, L'v');
  SetEnvironmentVariableW(L"LongValue", value.c_str());
  CHECK(ExpandEnvironment(L"%LongValue%|%Unset%") == value + L"|%Unset%");
}

TEST_CASE("A command line gives its program and arguments, quoted or not") {
  const std::wstring tool = LR"(C:\Blank Space\My Tool.exe)";
  WriteTextFile(tool, "");
  REQUIRE(EnsureFolder(LR"(C:\Blank)"));
  SetEnvironmentVariableW(L"ToolFolder", LR"(C:\Blank Space)");
  REQUIRE(RegistryKey::Create(HKEY_LOCAL_MACHINE,
                              LR"(SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\listed.exe)")
              .WriteText(L"", L" \"" + tool + L"\" "));

  const struct {
    std::wstring line, path, arguments;
  } cases[] = {{LR"(  "C:\No Such.exe"   -a "b")", LR"(C:\No Such.exe)", LR"(-a "b")"},
               {tool + LR"(  /x C:\y)", tool, LR"(/x C:\y)"},
               {LR"(%ToolFolder%\My Tool.exe)", tool, L""},
               {L"listed -s", tool, L"-s"},
               {L"LISTED.EXE", tool, L""},
               {L"cmd /c exit", JoinPath(SystemFolder(), L"cmd.exe"), L"/c exit"}};
  for (const auto& row : cases) {
    CAPTURE(row.line);
    const auto found = CommandLineToExePathAndArgs(row.line);
    REQUIRE(found);
    CHECK(ToLower(found->path) == ToLower(row.path));
    CHECK(found->arguments == row.arguments);
  }
  for (const std::wstring line :
       {L"", L"\"\"", LR"("C:\open)", LR"(C:\Blank Space)", L"no-such x"}) {
    CAPTURE(line);
    CHECK_FALSE(CommandLineToExePathAndArgs(line));
  }
}

TEST_CASE("A quoted argument reaches the program unchanged, as one argument") {
  for (const std::wstring argument : {L"", L"a b", LR"(C:\a\)", LR"(a" /x "b)", LR"(a\\"\b\\)"}) {
    int count = 0;
    const std::wstring line = L"program " + QuoteArgument(argument) + L" last";
    const Unique<wchar_t**, LocalFree> parsed{CommandLineToArgvW(line.c_str(), &count)};
    REQUIRE(count == 3);
    CHECK(argument == parsed.Get()[1]);
  }
}

TEST_CASE("A library is loaded by its full path only") {
  CHECK_FALSE(LoadLibraryByPath(L"version.dll"));
  CHECK(LoadLibraryByPath(JoinPath(SystemFolder(), L"version.dll")));
  CHECK((FindSystemFunction<void()>(L"wtsapi32.dll", "WTSFreeMemory") != nullptr));
  CHECK((FindSystemFunction<void()>(L"no-such.dll", "CloseHandle") == nullptr));
}

}  // namespace
}  // namespace kelozipto::test
