#include "frame/user_choices.h"

#include <windows.h>

#include <cstdint>

#include "base/files.h"
#include "base/ini_file.h"
#include "base/numbers.h"
#include "base/scope_exit.h"
#include "base/text.h"
#include "suite/ini_helper.h"

namespace kelozipto {
namespace {

constexpr wchar_t kChecksFile[] = L"useroptm2.ini";
constexpr wchar_t kCheckKey[] = L"check";
// The host's file has a section for each program, service and group that the user ever unchecked.
constexpr std::uint64_t kMaxChecksBytes = 4 * kMiB;
constexpr wchar_t kAutoOptmFile[] = L"autooptm.ini";
constexpr wchar_t kAutoOptmKey[] = L"autooptm";
constexpr std::uint64_t kMaxAutoOptmBytes = 1 * kMiB;  // Some 30,000 groups.
// Orders the writers of the choices about residues in all processes that load the library.
constexpr wchar_t kAutoOptmWriterMutex[] = L"KeloxAutoOptmMutex";
constexpr int kNoChoice = -1;

std::wstring GroupSection(std::wstring_view groupName) { return ToLower(groupName) + L"_1"; }

bool CanNameSection(std::wstring_view name) {
  return !name.empty() && name.find_first_of(L"]\r\n") == name.npos;
}

// A missing file holds no choices. Nothing when what the file holds is unknown, because it is
// there but cannot be read now, or is too large to be read: the profile functions would read it as
// empty, and no choices would then be taken for the user's.
std::optional<std::map<std::wstring, int>> ReadChoices(const IniFile& file, const wchar_t* key) {
  if (!file.IsWithinLimit() || file.IsUnreadable()) return std::nullopt;
  std::map<std::wstring, int> choices;
  CIniHelper ini;
  if (ini.Load(file.Path())) {
    for (const std::wstring& section : file.SectionNames()) {
      const int choice = ini.GetInt(section, key, kNoChoice, file.Path());
      if (choice != kNoChoice) choices.emplace(ToLower(section), choice);
    }
  } else if (FileExists(file.Path())) {
    return std::nullopt;  // The configuration library could not read it.
  }
  // Again, for a file that another process took while it was being loaded or read.
  if (file.IsUnreadable()) return std::nullopt;
  return choices;
}

}  // namespace

UserChoices::UserChoices(const std::wstring& folder)
    : checksFile_(JoinPath(folder, kChecksFile), kMaxChecksBytes),
      autoOptmFile_(JoinPath(folder, kAutoOptmFile), kMaxAutoOptmBytes, kAutoOptmWriterMutex) {}

void UserChoices::LoadUserCheckMap() {
  if (!checksAreStale_) return;
  // While what the file holds is unknown, the choices read before stand, and the next use tries
  // again.
  std::optional<Choices> checks = ReadChoices(checksFile_, kCheckKey);
  if (!checks) return;
  checks_ = std::move(*checks);
  checksAreStale_ = false;
}

std::optional<int> UserChoices::GetUserCheck(std::wstring_view name) const {
  if (!checks_) return std::nullopt;
  const auto found = checks_->find(ToLower(name));
  return found == checks_->end() ? std::nullopt : std::optional{found->second};
}

bool UserChoices::IsUnchecked(std::wstring_view name) const {
  return !checks_ || GetUserCheck(name) == 0;
}

bool UserChoices::IsGroupUnchecked(std::wstring_view groupName) const {
  return IsUnchecked(GroupSection(groupName));
}

ResidualChoice UserChoices::GetAutoOptm(std::wstring_view groupName) {
  if (groupName.empty()) return ResidualChoice::kAsk;
  const std::wstring section = GroupSection(groupName);
  ReadAutoOptmIfUnread(Waiting::kNone);

  const auto state = autoOptm_.Lock();
  std::optional<int> value;
  if (const int* const made = state->ofSession.Find(section)) {
    value = *made;
  } else if (state->inFile) {
    if (const auto found = state->inFile->find(section); found != state->inFile->end()) {
      value = found->second;
    }
  }
  const ResidualChoice choice{value.value_or(kNoChoice)};
  const bool isKnown =
      choice == ResidualChoice::kAlwaysClose || choice == ResidualChoice::kNeverClose;
  return isKnown ? choice : ResidualChoice::kAsk;
}

bool UserChoices::SetAutoOptm(std::wstring_view groupName, int choice) {
  if (!CanNameSection(groupName)) return false;
  const std::wstring section = GroupSection(groupName);
  // Before the file is waited for, so that no check in between asks the user again.
  autoOptm_.Lock()->ofSession.InsertOrAssign(section, choice);
  bool isStored = false;
  InTurn(Waiting::kAsWriters, [&](Milliseconds mutexWait) {
    isStored = autoOptmFile_.Rewrite(
        [&](const IniFile& copy) { return copy.WriteInt(section, kAutoOptmKey, choice); },
        IniFile::IfDamaged::kKeep, mutexWait);
    // Also for when the session has forgotten it for newer choices.
    if (const auto state = autoOptm_.Lock(); isStored && state->inFile) {
      state->inFile->insert_or_assign(section, choice);
    }
  });
  return isStored;
}

void UserChoices::ReadAutoOptm() { ReadAutoOptmIfUnread(Waiting::kAsWriters); }

void UserChoices::ReadAutoOptmIfUnread(Waiting waiting) {
  if (autoOptm_.Lock()->inFile) return;
  // Read while no other host replaces the file, since its replacement would fail meanwhile. One
  // that holds the mutex now is about to replace the file, or is stuck.
  std::optional<Choices> read;
  InTurn(waiting, [&](Milliseconds mutexWait) {
    const auto readFile = [&] { read = ReadChoices(autoOptmFile_, kAutoOptmKey); };
    if (waiting == Waiting::kAsWriters) {
      autoOptmFile_.Exclusively(readFile, mutexWait);
    } else {
      autoOptmFile_.ExclusivelyIfFree(readFile);
    }
    if (!read) return;
    if (const auto state = autoOptm_.Lock(); !state->inFile) state->inFile = std::move(read);
  });
}

bool UserChoices::InTurn(Waiting waiting, const std::function<void(Milliseconds)>& use) {
  const Milliseconds wait = waiting == Waiting::kNone ? 0ms : kWriterMutexWait;
  const Tick start = Tick::Now();
  const bool isAtOnce = WaitFor(turns_.Get(), 0ms);
  if (!isAtOnce && (wait <= 0ms || !WaitFor(turns_.Get(), wait))) return false;
  const ScopeExit endTurn{[this] { ReleaseMutex(turns_.Get()); }};
  const Milliseconds waited = isAtOnce ? 0ms : start.Elapsed();
  use(waited < wait ? wait - waited : 0ms);
  return true;
}

}  // namespace kelozipto
