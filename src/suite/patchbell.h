// Starts the software manager's update-notice program, Patchbell.exe. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelozipto {

// The program that the notice is about.
struct UpdateNotice {
  std::wstring_view name;
  std::wstring_view programPath;
  std::int64_t softId = 0;
};

// Whatever the name and the program's path hold, each stays within one argument.
std::wstring MakePatchbellCommandLine(std::wstring_view patchbellPath, const UpdateNotice& notice);

// Does not wait for the program.
bool StartPatchbell(const UpdateNotice& notice);

}  // namespace kelozipto
