#include "optimise/white_lists.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/clock.h"
#include "base/ini_file.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/scope_exit.h"
#include "base/text.h"
#include "cloud/known_folders.h"
#include "cloud/query_service.h"
#include "model/provider_records.h"

namespace kelozipto {
namespace {

constexpr int kTriesForQuestion = 7;
constexpr auto kEditWait = 60'000ms;
constexpr auto kEditRetryPause = 200ms;

constexpr wchar_t kWhitePathsFile[] = L"netmon\\whiteinternal.ini";
constexpr wchar_t kWhiteProgramsFile[] = L"netmon\\whiteprgs.ini";
constexpr std::uint64_t kMaxListBytes = 16 * kMiB;

constexpr wchar_t kProgramFiles32[] = L"\\program files (x86)\\";
constexpr wchar_t kProgramFiles64[] = L"\\program files\\";

// Internet Explorer runs from both program folders, so allowing one means allowing the other.
std::optional<std::wstring> OtherBrowserFolder(const std::wstring& folder) {
  if (ContainsNoCase(folder, L"\\Program Files (x86)\\Internet Explorer")) {
    return ReplaceAll(ToLower(folder), kProgramFiles32, kProgramFiles64);
  }
  if (ContainsNoCase(folder, L"\\Program Files\\Internet Explorer")) {
    return ReplaceAll(ToLower(folder), kProgramFiles64, kProgramFiles32);
  }
  return std::nullopt;
}

WhiteList::Entries ReadWhitePaths(const IniFile& file) {
  WhiteList::Entries entries;
  for (int number = 0;; ++number) {
    std::wstring path = file.ReadText(L"paths", Format(L"path%d", number));
    if (path.empty()) return entries;
    entries.push_back(std::move(path));
  }
}

WhiteList::Entries ReadWhitePrograms(const IniFile& file) {
  WhiteList::Entries entries;
  for (const std::wstring& section : file.SectionNames()) {
    entries.push_back(file.ReadText(section, L"dir", L"*"));
    if (auto other = OtherBrowserFolder(entries.back())) entries.push_back(std::move(*other));
  }
  return entries;
}

}  // namespace

bool WhiteList::Contains(std::wstring_view path) const {
  for (int tries = 1; !TryTake(); ++tries) {
    if (tries == kTriesForQuestion) return true;
    Pause(0ms);
  }
  const ScopeExit release{[this] { busy_ = false; }};
  return std::ranges::any_of(
      entries_, [&](const std::wstring& entry) { return ContainsNoCase(path, entry); });
}

void WhiteList::Edit(const std::function<void(Entries&)>& change) {
  for (const Tick start = Tick::Now(); !TryTake(); Pause(kEditRetryPause)) {
    if (start.Elapsed() > kEditWait) return;
  }
  const ScopeExit release{[this] { busy_ = false; }};
  change(entries_);
}

CWhitePathList& CWhitePathList::GetInstance() {
  static CWhitePathList& instance = *new CWhitePathList;
  return instance;
}

void CWhitePathList::Load() {
  const IniFile file{MakeSuitePath(kWhitePathsFile), kMaxListBytes};
  Edit([&](Entries& entries) { entries = ReadWhitePaths(file); });
}

CWhiteProgramList& CWhiteProgramList::GetInstance() {
  static CWhiteProgramList& instance = *new CWhiteProgramList;
  return instance;
}

void CWhiteProgramList::Load() {
  const IniFile file{MakeSuitePath(kWhiteProgramsFile), kMaxListBytes};
  Edit([&](Entries& entries) {
    entries = ReadWhitePrograms(file);
    CCloudQueryService::Instance().SetBrowserFolder(FindBrowserFolder());
  });
}

void CWhiteProgramList::Add(const WhiteProgramRecord& record) {
  Edit([&](Entries& entries) { entries.push_back(FieldText(record.path)); });
}

}  // namespace kelozipto
