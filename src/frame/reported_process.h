// Notices and answers name a process by its id and its image, and come some time after the fact,
// when the id may have passed to another process. These tell whether it has. Any thread.
#pragma once

#include <windows.h>

#include <string>

#include "base/clock.h"
#include "base/process.h"

namespace kelozipto {

// Sees through case, 8.3 names, the two names of the system folder and every form of a path that
// NormalizeNtPath knows.
bool IsSameImage(const std::wstring& first, const std::wstring& second);

// Whether `named`, a full path or a bare file name, names the image at `path`. A file name cut as
// the host's lists cut it names every longer one that begins with it.
bool NamesImage(const std::wstring& named, const std::wstring& path);

// The process with this id, provided that it runs this image (a path or a bare file name);
// otherwise an identity that names no process. An empty path stands for any image. A process that
// is still being created gets `patience` to appear.
ProcessIdentity IdentifyReportedProcess(DWORD pid, const std::wstring& imagePath,
                                        Milliseconds patience = 0ms);

}  // namespace kelozipto
