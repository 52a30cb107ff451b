// Stands in for the kill tool. "/kill=12|34|" ends those processes; "/clean=windows" is accepted
// and has nothing to clean. Each command line is appended to Dozered.log beside the program. The
// tool acts only once the named event is set (or after a minute) while Dozered.ini says:
//
//   [kill]
//   gate=EventName

#include <windows.h>

#include <string>
#include <string_view>

#include "base/handle.h"
#include "base/text.h"
#include "common/end_process.h"
#include "common/log_file.h"
#include "common/settings_file.h"

namespace kelozipto {
namespace {

constexpr DWORD kLongestGateMs = 60000;

void PassGate() {
  const std::wstring gate = StandInSettings(L"Dozered.ini").ReadText(L"kill", L"gate");
  if (gate.empty()) return;
  const UniqueHandle event{OpenEventW(SYNCHRONIZE, FALSE, gate.c_str())};
  if (event) WaitForSingleObject(event.Get(), kLongestGateMs);
}

bool Obey(std::wstring_view argument) {
  constexpr std::wstring_view kKill = L"/kill=";
  if (!argument.starts_with(kKill)) return argument == L"/clean=windows";
  for (const std::wstring& pid : Split(argument.substr(kKill.size()), L'|')) {
    EndProcess(static_cast<DWORD>(ParseInt64(pid)));
  }
  return true;
}

}  // namespace
}  // namespace kelozipto

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  kelozipto::AppendLogLine(L"Dozered.log", GetCommandLineW());
  kelozipto::PassGate();
  bool understood = true;
  for (int i = 1; i < __argc; ++i) understood &= kelozipto::Obey(__wargv[i]);
  return understood ? 0 : 1;
}
