#include "monitor/image_path_resolver.h"

#include <algorithm>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/system_facts.h"
#include "monitor/process_sampler.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

std::wstring Resolve(const std::wstring& commandLine, DWORD pid = GetCurrentProcessId()) {
  return CImagePathResolver{pid, commandLine}.Resolve();
}

TEST_CASE("a rundll32 command line resolves to the library that it runs") {
  WriteTextFile(L"C:\\Add Ins\\panel.cpl", "");
  REQUIRE(SetEnvironmentVariableW(L"AddIns", L"C:\\Add Ins"));
  const std::wstring shell = JoinPath(SystemFolder(), L"shell32.dll");
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"rundll32.exe shell32.dll,Control_RunDLL a.cpl", shell},
      {L"\"C:\\Windows\\RUNDLL32.EXE\"  /sta -localserver shell32 Entry", shell},
      {L"rundll32 \"C:\\Add Ins\\panel.cpl\",Entry", L"C:\\Add Ins\\panel.cpl"},
      {L"rundll32 %AddIns%\\Panel.cpl,Entry", L"c:\\add ins\\panel.cpl"},
      {L"rundll32 C:\\gone..,Entry", L"C:\\gone.dll"},
      {L"rundll32 gone.DLL", L"gone.DLL"},
      {L"rundll32 \"C:\\unclosed.dll", L""},
      {L"rundll32 /sta", L""},
      {L"rundll32 ,Entry", L""},
      {L"rundll32.exe", L""},
      {L"notepad.exe shell32.dll", L""},
      {L"", L""}};
  for (const auto& [commandLine, library] : cases) {
    CAPTURE(commandLine);
    CHECK(Resolve(commandLine) == library);
  }

  const RundllArgs parsed = ParseRundllArgs(L" /x -LocalServer a.dll").value();
  CHECK(parsed.localServer);
  CHECK_FALSE(parsed.sta);
}

TEST_CASE("a 64-bit process's library is looked for in its own view of the file system") {
  if (!Is64BitOs()) return;
  const auto processes = CProcessSampler{}.BuildProcessList();
  const auto native = std::ranges::find(processes, L"services.exe", &ProcessInfo::name);
  REQUIRE(native != processes.end());

  const std::wstring inProgramFiles = L"rundll32 %ProgramFiles%\\a.dll";
  CHECK(Resolve(inProgramFiles) == L"c:\\program files (x86)\\a.dll");
  CHECK(Resolve(inProgramFiles, native->pid) == L"c:\\program files\\a.dll");

  const std::wstring only64 = JoinPath(SystemFolder(), L"only64.cpl");
  {
    const NoFsRedirectionScope scope;
    WriteTextFile(only64, "");
  }
  CHECK(Resolve(L"rundll32 only64.cpl", native->pid) == only64);
  CHECK(Resolve(L"rundll32 only64.cpl") == L"only64.cpl.dll");
}

TEST_CASE("the arguments are what follows the image's path") {
  const std::pair<std::wstring, std::wstring> cases[] = {{L"\"c:\\A B.EXE\"  \"x\" y", L"\"x\" y"},
                                                         {L"C:\\a b.exe -x", L"-x"},
                                                         {L"\"C:\\a b.exe\"", L""},
                                                         {L"other -x", L"other -x"}};
  for (const auto& [commandLine, arguments] : cases) {
    CHECK(GetArgsAfterImagePath(L"C:\\a b.exe", commandLine) == arguments);
  }
}

}  // namespace
}  // namespace kelozipto::test
