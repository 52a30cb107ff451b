// Makes running programs give their memory back to the system. Any thread.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>

namespace kelozipto {

class IProcessTable;

using ProcessPaths = std::map<DWORD, std::wstring>;  // Image paths by process id.

// False for protected processes, and for the games that would stutter.
bool MayTrimWorkingSet(DWORD pid, const std::wstring& imagePath);

void TrimProcessWorkingSets(const ProcessPaths& processes);
void TrimWorkingSetsForGame(const IProcessTable& table);

// Takes the program whose window is in front out of `processes`, and gives its path.
std::optional<std::wstring> SpareFrontProgram(ProcessPaths& processes);

}  // namespace kelozipto
