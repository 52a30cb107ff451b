// What the user chose in the network monitor to do about a program's findings. That component
// writes the file, and every call here reads it anew. Any thread.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace kelozipto {

// Any other value counts as no choice.
enum class ProgramOption : DWORD { kNone = 0, kNeverPrompt = 1, kAlwaysClose = 2 };

std::wstring GetNetmopPath();

// A digest of the path, an underscore and the program's name.
std::wstring GetProgramSection(std::wstring_view imagePath);

ProgramOption GetProgramOption(std::wstring_view imagePath, const std::wstring& filePath);

}  // namespace kelozipto
