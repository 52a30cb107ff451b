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

// A damaged file holds no choices.
std::map<std::wstring, int> ReadChoices(const IniFile& file, const wchar_t* key) {
  std::map<std::wstring, int> choices;
  CIniHelper ini;
  if (!file.IsWithinLimit() || !ini.Load(file.Path())) return choices;
  for (const std::wstring& section : file.SectionNames()) {
    const int choice = ini.GetInt(section, key, kNoChoice, file.Path());
    if (choice != kNoChoice) choices.emplace(ToLower(section), choice);
  }
  return choices;
}

}  // namespace

UserChoices::UserChoices(const std::wstring& folder)
    : checksFile_(JoinPath(folder, kChecksFile), kMaxChecksBytes),
      autoOptmFile_(JoinPath(folder, kAutoOptmFile), kMaxAutoOptmBytes, kAutoOptmWriterMutex) {}

void UserChoices::LoadUserCheckMap() {
  if (!checksAreStale_) return;
  checks_ = ReadChoices(checksFile_, kCheckKey);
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
  const Choices& choices = LoadAutoOptmMap(*locked);
  const auto found = choices.find(GroupSection(groupName));
  if (groupName.empty() || found == choices.end()) return ResidualChoice::kAsk;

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
  if (isStored) LoadAutoOptmMap(*autoOptm_.Lock())[section] = choice;
  return isStored;
}

UserChoices::Choices& UserChoices::LoadAutoOptmMap(std::optional<Choices>& choices) const {
  // Another host's replacement of the file would fail while it is being read.
  if (!choices)
    autoOptmFile_.Exclusively([&] { choices = ReadChoices(autoOptmFile_, kAutoOptmKey); });
  return *choices;
}

}  // namespace kelozipto
