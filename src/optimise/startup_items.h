// The programs that the system starts at log-on: those of the Run keys and the Startup folders,
// less the ones that the user has disabled. Filled on the window thread and read on any, under a
// lock of its own.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "base/lock.h"

namespace kelozipto {

class CLoadWatch;

class CStartupItems {
 public:
  explicit CStartupItems(const CLoadWatch& settings) : settings_(settings) {}

  // Reads them all anew. What cannot be read is left out.
  void Enumerate();

  // Whether the program is one of them and the system has only just started.
  bool IsInBootPhase(std::wstring_view path) const;

 private:
  const CLoadWatch& settings_;
  Guarded<std::set<std::wstring>> paths_;  // In lower case.
};

// The program's path in lower case. It is taken to end at the first blank after the last dot.
std::wstring CommandLineToStartupPath(std::wstring_view commandLine);

bool IsPeFile(const std::wstring& path);

// The shortcut's target; its own path when it names none, or when the file is no shortcut. COM must
// be initialised.
std::wstring ResolveShortcut(const std::wstring& path);

}  // namespace kelozipto
