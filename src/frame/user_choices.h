// What the user has decided about programs, services and groups, as kept in two ini files. Names
// are matched without regard to case. The checks belong to the window thread; the choices about
// what a group leaves behind are for any thread, under a lock of their own. Their file's writers
// take another lock first, and a named mutex keeps its readers and writers in all processes apart.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/ini_file.h"
#include "base/lock.h"
#include "base/paths.h"
#include "kelozipto/records.h"

namespace kelozipto {

class UserChoices {
 public:
  explicit UserChoices(const std::wstring& folder = ModuleFolder());

  // Reads the host's file, the first time and after each MarkForReload. A file that is there but
  // cannot be read now leaves the choices as they were, and is read at the next call.
  void LoadUserCheckMap();
  void MarkForReload() { checksAreStale_ = true; }

  // Of an image file name or a service's internal name: 0 is unchecked, nothing is no choice.
  std::optional<int> GetUserCheck(std::wstring_view name) const;
  bool IsUnchecked(std::wstring_view name) const { return GetUserCheck(name) == 0; }
  bool IsGroupUnchecked(std::wstring_view groupName) const;

  // The file is read once, when the first choice is asked for or made; while it is there but
  // cannot be read, each call tries again and finds no choice.
  ResidualChoice GetAutoOptm(std::wstring_view groupName);

  // True when the file holds the choice. A choice that cannot be stored, such as one for a name
  // that no section can have, or one for a file that is busy or damaged, changes nothing.
  bool SetAutoOptm(std::wstring_view groupName, int choice);

 private:
  using Choices = std::map<std::wstring, int>;  // By section name in lower case.

  // Nothing while the file is there but cannot be read; a later call reads it again.
  Choices* LoadAutoOptmMap(std::optional<Choices>& choices) const;

  const IniFile checksFile_;
  Choices checks_;
  bool checksAreStale_ = true;

  const IniFile autoOptmFile_;
  CriticalSection autoOptmWriting_;  // Before that of the map, from the reading to the replacement.
  Guarded<std::optional<Choices>> autoOptm_;
};

}  // namespace kelozipto
