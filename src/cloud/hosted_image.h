// Looks through the system's rundll32 to the library that it runs, which is what the cloud is asked
// about and what the rules apply to. Any thread; call it without a lock, as it may read a process
// and ask the cloud query library.
#pragma once

#include <windows.h>

#include <string>

namespace kelozipto {

class ICommandLines;

// True for the system's own rundll32.exe, and for a copy that is known to be Microsoft's.
bool IsSystemRundll32(const std::wstring& imagePath);

struct HostedImage {
  std::wstring path;         // The library that rundll32 runs, else the process's own image.
  std::wstring commandLine;  // The one given, or the one that had to be read.
};

// The image that a process really runs. The command line is read, where there is something to read
// it with, only for rundll32 and only when none is given.
HostedImage FindHostedImage(DWORD pid, const std::wstring& imagePath,
                            const ICommandLines* commandLines, std::wstring commandLine = {});

}  // namespace kelozipto
