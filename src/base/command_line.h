// Finding the program that a command line starts, and building a command line safely. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelozipto {

// What separates the words of a command line.
inline constexpr std::wstring_view kCommandLineBlanks = L" \t";

std::wstring_view SkipBlanks(std::wstring_view text);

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
