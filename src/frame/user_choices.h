// What the user has decided about programs, services and groups, as kept in two ini files. Names
// are matched without regard to case. The checks belong to the window thread; the choices about
// what a group leaves behind are for any thread, under a lock of their own. A named mutex keeps the
// readers and writers of their file in all processes apart; only a writer waits for it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/bounded_map.h"
#include "base/clock.h"
#include "base/handle.h"
#include "base/ini_file.h"
#include "base/lock.h"
#include "base/paths.h"
#include "base/task_queue.h"
#include "kelozipto/records.h"

namespace kelozipto {

class UserChoices {
 public:
  explicit UserChoices(const std::wstring& folder = ModuleFolder());

  // Reads the host's file, the first time and after each MarkForReload. A file that is there but
  // cannot be read now, or is over its limit, leaves the choices as they were, and is read again at
  // the next call.
  void LoadUserCheckMap();
  void MarkForReload() { checksAreStale_ = true; }

  // Of an image file name or a service's internal name: 0 is unchecked, nothing is no choice, or
  // choices that are unknown.
  std::optional<int> GetUserCheck(std::wstring_view name) const;
  // True also while the choices are unknown: a file that is there but has never been read may have
  // any program unchecked, and what the user protected must not be closed.
  bool IsUnchecked(std::wstring_view name) const;
  bool IsGroupUnchecked(std::wstring_view groupName) const;

  // A choice made in this process holds for its life. The file is read once, by ReadAutoOptm or
  // when a choice is asked for, which does not wait for another process: while the file is being
  // replaced or cannot be read, each call tries again and finds only the choices made here.
  ResidualChoice GetAutoOptm(std::wstring_view groupName);

  // For a thread that may wait: reads the file unless that has been done, waiting 5 s at most for
  // another process that has it, as a writer does, and then reading it all the same.
  void ReadAutoOptm();

  // True when the file holds the choice. Waits 5 s at most in all, for another thread of this
  // process or another process that has the file. A choice that the file cannot take, because it
  // is busy or damaged, still holds for the life of this process; one for a name that no section
  // can have changes nothing.
  bool SetAutoOptm(std::wstring_view groupName, int choice);

 private:
  using Choices = std::map<std::wstring, int>;  // By section name in lower case.

  struct AutoOptm {
    std::optional<Choices> inFile;  // Nothing until the file could be read.
    // They have the last word over the file. Far more than a user answers in a session; the
    // oldest goes first, and the file still has it if it could be stored.
    BoundedMap<std::wstring, int> ofSession{kMaxSessionChoices};
  };
  static constexpr std::size_t kMaxSessionChoices = 4096;

  enum class Waiting { kNone, kAsWriters };
  void ReadAutoOptmIfUnread(Waiting waiting);
  // Runs `use` in this process's turn at the file, handing it what is left of the wait for the
  // file's mutex; false, and `use` has not run, when the turn did not come within the wait.
  bool InTurn(Waiting waiting, const std::function<void(Milliseconds mutexWait)>& use);

  const IniFile checksFile_;
  std::optional<Choices> checks_;  // Nothing while the file is there but has never been read.
  bool checksAreStale_ = true;

  const IniFile autoOptmFile_;
  // The threads of this process that read or replace the file take turns, also when they go on
  // without the mutex of all processes: the later replacement would lose the earlier's choice.
  const UniqueHandle turns_{CreateMutexW(nullptr, FALSE, nullptr)};
  Guarded<AutoOptm> autoOptm_;
};

// Reads the choices about residues off the window thread, so that its checks find them even
// while another process keeps the file's mutex.
class CReadAutoOptmTask final : public CTaskInfo {
 public:
  explicit CReadAutoOptmTask(UserChoices& choices) : choices_(choices) {}

  void Run() override { choices_.ReadAutoOptm(); }

 private:
  UserChoices& choices_;
};

}  // namespace kelozipto
