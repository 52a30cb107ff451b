#include "frame/user_choices.h"

#include <windows.h>

#include <cstdint>

#include "base/ini_file.h"
#include "base/numbers.h"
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

// A missing or damaged file holds no choices. Nothing when the file is there but cannot be read
// now: the profile functions would read it as empty, and no choices would then be taken for the
// user's.
std::optional<std::map<std::wstring, int>> ReadChoices(const IniFile& file, const wchar_t* key) {
  std::map<std::wstring, int> choices;
  if (!file.IsWithinLimit()) return choices;
  if (file.IsUnreadable()) return std::nullopt;
  CIniHelper ini;
  if (ini.Load(file.Path())) {
    for (const std::wstring& section : file.SectionNames()) {
      const int choice = ini.GetInt(section, key, kNoChoice, file.Path());
      if (choice != kNoChoice) choices.emplace(ToLower(section), choice);
    }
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
  // While the file cannot be read, the choices read before stand, and the next use reads again.
  std::optional<Choices> checks = ReadChoices(checksFile_, kCheckKey);
  if (!checks) return;
  checks_ = std::move(*checks);
  checksAreStale_ = false;
}

std::optional<int> UserChoices::GetUserCheck(std::wstring_view name) const {
  const auto found = checks_.find(ToLower(name));
  return found == checks_.end() ? std::nullopt : std::optional{found->second};
}

bool UserChoices::IsGroupUnchecked(std::wstring_view groupName) const {
  return IsUnchecked(GroupSection(groupName));
}

ResidualChoice UserChoices::GetAutoOptm(std::wstring_view groupName) {
  const auto locked = autoOptm_.Lock();
  const Choices* const choices = LoadAutoOptmMap(*locked);
  if (groupName.empty() || !choices) return ResidualChoice::kAsk;
  const auto found = choices->find(GroupSection(groupName));
  if (found == choices->end()) return ResidualChoice::kAsk;

  const ResidualChoice choice{found->second};
  const bool isKnown =
      choice == ResidualChoice::kAlwaysClose || choice == ResidualChoice::kNeverClose;
  return isKnown ? choice : ResidualChoice::kAsk;
}

bool UserChoices::SetAutoOptm(std::wstring_view groupName, int choice) {
  if (!CanNameSection(groupName)) return false;
  const std::wstring section = GroupSection(groupName);

  // Of two writers in this process, the later replacement also has the last word in the map. The
  // map's own lock is not held meanwhile, so that an answer does not wait for the replacement.
  const ScopedLock writing{autoOptmWriting_};
  const bool isStored = autoOptmFile_.Rewrite(
      [&](const IniFile& copy) { return copy.WriteInt(section, kAutoOptmKey, choice); });
  if (!isStored) return false;
  // A map that could not be read now takes the choice from the file when it is read.
  if (const auto locked = autoOptm_.Lock(); Choices* const choices = LoadAutoOptmMap(*locked)) {
    (*choices)[section] = choice;
  }
  return true;
}

UserChoices::Choices* UserChoices::LoadAutoOptmMap(std::optional<Choices>& choices) const {
  // Another host's replacement of the file would fail while it is being read.
  if (!choices)
    autoOptmFile_.Exclusively([&] { choices = ReadChoices(autoOptmFile_, kAutoOptmKey); });
  return choices ? &*choices : nullptr;
}

}  // namespace kelozipto
