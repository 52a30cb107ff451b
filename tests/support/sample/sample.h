// The sample: a program that stands in for whatever the library watches, closes or stops. It needs
// nothing else of the project. This header is what its starters know of it.
//
// With no switches it shows a window, idles, and ends with kSampleExitCode on WM_CLOSE. Arguments
// that it does not know are ignored.
#pragma once

#include <windows.h>

#include <string>

namespace kelozipto::sample {

inline constexpr wchar_t kNoWindow[] = L"--no-window";
inline constexpr wchar_t kToolWindow[] = L"--tool-window";
inline constexpr wchar_t kIgnoreClose[] = L"--ignore-close";
inline constexpr wchar_t kObeyEndSession[] = L"--obey-end-session";
inline constexpr wchar_t kHung[] = L"--hung";  // Windows calls it hung some 5 s later.
// The time it takes to answer WM_NULL, or as a service to stop.
inline constexpr wchar_t kSlowMs[] = L"--slow-ms=";
inline constexpr wchar_t kBurnCpu[] = L"--burn-cpu";   // Keeps one processor busy.
inline constexpr wchar_t kHoldMib[] = L"--hold-mib=";  // Memory to keep in its working set.
// The rest of the command line names a file to keep open for writing, which others may only read.
inline constexpr wchar_t kHoldFile[] = L"--hold-file=";
// The same, but open to it alone: nobody else may even read the file.
inline constexpr wchar_t kHoldFileAlone[] = L"--hold-file-alone=";
// The rest of the command line names a mutex to own, as a host that is slow to finish with a file
// that hosts share.
inline constexpr wchar_t kHoldMutex[] = L"--hold-mutex=";
inline constexpr wchar_t kService[] = L"--service";
inline constexpr wchar_t kLinger[] = L"--linger";  // The service stops, but its process stays.

inline constexpr DWORD kSampleExitCode = 42;
inline constexpr wchar_t kWindowClass[] = L"SampleWindow";

// As in sample.rc.
inline constexpr wchar_t kCompany[] = L"Sample Company";
inline constexpr wchar_t kProduct[] = L"Sample Product";
inline constexpr wchar_t kDescription[] = L"Sample Program";
inline constexpr wchar_t kVersion[] = L"1.2.3.4";

// The event that a sample sets once it is all that its switches say. Both sides call this, in
// either order, and close what they get.
inline HANDLE OpenReadyEvent(DWORD pid) {
  return CreateEventW(nullptr, TRUE, FALSE, (L"SampleReady" + std::to_wstring(pid)).c_str());
}

}  // namespace kelozipto::sample
