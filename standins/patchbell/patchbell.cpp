// Stands in for the update-notice program: appends its command line to Patchbell.log beside it.

#include <windows.h>

#include "common/log_file.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  kelozipto::AppendLogLine(L"Patchbell.log", GetCommandLineW());
  return 0;
}
