// Finding the program that a command line starts, and building a command line safely. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelozipto {

struct ExePathAndArgs {
  std::wstring path;
  std::wstring arguments;
};

// Looks for a name without a backslash on the search path, then among the registered App Paths.
std::optional<std::wstring> FindExePath(std::wstring_view fileName);

// A quoted program is taken at its word; any other must be found.
std::optional<ExePathAndArgs> CommandLineToExePathAndArgs(std::wstring_view commandLine);

// Puts `argument` in quotes so that the started program reads exactly it, as one argument.
std::wstring QuoteArgument(std::wstring_view argument);

}  // namespace kelozipto
