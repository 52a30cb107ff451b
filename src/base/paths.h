// Where things are, and the arithmetic of paths. A folder comes without a final backslash unless it
// is a drive's root; a place that cannot be found is the empty text. Any thread.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace kelozipto {

// The module that holds this code: the DLL, or a program that links the layers.
HMODULE ThisModule();
std::wstring ModulePath();
std::wstring ModuleFolder();
// The parent of the module's folder.
std::wstring SuiteRoot();
std::wstring MakeSuitePath(std::wstring_view relative);
std::wstring MakeModulePath(std::wstring_view relative);

// The program of this process, and its file name.
std::wstring HostPath();
std::wstring HostImageName();
// Whether that is the suite's tray program.
bool IsTrayHost();

std::wstring WindowsFolder();
std::wstring SystemFolder();
std::wstring SpecialFolder(int csidl);

// Like PathAppendW, without its length limit: one backslash between the two, "." and ".." resolved.
std::wstring JoinPath(std::wstring_view folder, std::wstring_view relative);

// What follows the last separator, and what comes before it.
std::wstring FileNameOf(std::wstring_view path);
std::wstring FolderOf(std::wstring_view path);
// From the file name's last dot on, as in ".exe"; empty without one.
std::wstring ExtensionOf(std::wstring_view path);

// Unknown variables stay as they are written.
std::wstring ExpandEnvironment(std::wstring_view text);

// Resolves "." and ".." in the text alone, never above the root. Keeps a final backslash.
std::wstring CanonicalPath(std::wstring_view path);

// The path with its 8.3 names written out; unchanged when the file is not there.
std::wstring LongPath(std::wstring_view path);

// Whether `path` lies at any depth below `folder`, without regard to case. "C:\App" does not hold
// "C:\Apple\a.exe", and an empty folder holds nothing.
bool IsUnderFolder(std::wstring_view path, std::wstring_view folder);

// "\Device\HarddiskVolume1\a.exe" becomes "C:\a.exe"; empty when no drive has that device.
std::wstring DevicePathToDosPath(std::wstring_view nativePath);

// Writes any form that names a file on a drive or a share as its plain path: "C:\a.exe" for
// "\\?\C:\a.exe", "\??\C:\a.exe", "\\.\C:\a.exe", "\Device\HarddiskVolume1\a.exe" (when a drive
// has that device) and "C:/a.exe"; "\\server\share" for "\\?\UNC\server\share"; the Windows
// folder for "\SystemRoot". "/", "." and ".." are resolved as Windows resolves them, so not after
// "\\?\" or "\??\", which pass the rest on as it stands.
std::wstring NormalizeNtPath(std::wstring_view path);

}  // namespace kelozipto
