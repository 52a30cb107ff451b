// Looks through a command line to the program behind it: the library that rundll32.exe runs, and
// the arguments that follow an image's path. Any thread.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace kelozipto {

struct RundllArgs {
  bool sta = false;
  bool localServer = false;
  std::wstring library;  // As written: perhaps without a folder or an extension.
};

// Parses what follows the program's name; nothing when no library is named.
std::optional<RundllArgs> ParseRundllArgs(std::wstring_view arguments);

// The text after the image's path, or the whole command line when it does not contain that path.
std::wstring GetArgsAfterImagePath(std::wstring_view imagePath, std::wstring_view commandLine);

// Finds the library file that a rundll32 command line names, as the target process sees the file
// system. One object serves one lookup.
class CImagePathResolver {
 public:
  CImagePathResolver(DWORD pid, std::wstring commandLine);

  // Empty when the command line is no rundll32 call or names nothing.
  std::wstring Resolve() const;

  bool expandVariables = true;
  bool search = true;

 private:
  DWORD pid_;
  std::wstring commandLine_;
};

}  // namespace kelozipto
