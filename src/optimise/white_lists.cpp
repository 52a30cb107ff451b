#include "optimise/white_lists.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/clock.h"
#include "base/ini_text.h"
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

// A real list holds tens of entries, a long one hundreds; these leave room for a hundred times
// that. An entry takes one line of the internal list or two of the programs' list. A file larger
// or longer than that counts as damaged, and entries beyond the count are not read.
constexpr std::size_t kMaxFileEntries = 65'536;
constexpr std::size_t kMaxFileLines = 2 * kMaxFileEntries;
constexpr std::size_t kMaxFileBytes = 16 * kMiB;  // Lines of 64 characters, in UTF-16.

constexpr wchar_t kWhitePathsFile[] = L"netmon\\whiteinternal.ini";
constexpr wchar_t kWhiteProgramsFile[] = L"netmon\\whiteprgs.ini";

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

std::optional<IniText> ReadList(const wchar_t* file) {
  return IniText::Read(MakeSuitePath(file), kMaxFileBytes, kMaxFileLines);
}

// Numbered from 0, up to the first that is missing or empty. A value is kept whole, however long:
// the list is read as a reader with buffers that grow to fit would read it, and a path cut short
// would allow every program whose path holds its beginning.
WhiteList::Entries ReadWhitePaths() {
  WhiteList::Entries entries;
  const auto file = ReadList(kWhitePathsFile);
  if (!file) return entries;
  auto paths = file->ReadSection(L"paths");
  for (std::size_t number = 0; number < kMaxFileEntries; ++number) {
    const auto path = paths.find(Format(L"path%u", number));
    if (path == paths.end() || path->second.empty()) break;
    entries.push_back(std::move(path->second));
  }
  return entries;
}

// A section without a folder allows only paths that hold a "*", which none does. Every section is
// read, up to the entry limit, and every folder whole, as with buffers that grow to fit: a fixed
// buffer for the names would leave out all the sections past its first few hundred.
WhiteList::Entries ReadWhitePrograms() {
  WhiteList::Entries entries;
  const auto file = ReadList(kWhiteProgramsFile);
  if (!file) return entries;
  for (const std::wstring& section : file->SectionNames()) {
    if (entries.size() >= kMaxFileEntries) break;
    entries.push_back(file->ReadText(section, L"dir", L"*"));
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
  Entries read = ReadWhitePaths();
  Edit([&](Entries& entries) { entries = std::move(read); });
}

CWhiteProgramList& CWhiteProgramList::GetInstance() {
  static CWhiteProgramList& instance = *new CWhiteProgramList;
  return instance;
}

std::size_t CWhiteProgramList::FoldedHash::operator()(std::wstring_view text) const {
  return std::hash<std::wstring>{}(ToLower(text));
}

bool CWhiteProgramList::FoldedEqual::operator()(std::wstring_view a, std::wstring_view b) const {
  return EqualsNoCase(a, b);
}

void CWhiteProgramList::Load() {
  Entries read = ReadWhitePrograms();
  Edit([&](Entries& entries) {
    listed_.clear();
    entries = std::move(read);
    IndexAll(entries);
    added_ = 0;
    CCloudQueryService::Instance().SetBrowserFolder(FindBrowserFolder());
  });
}

// The file may name a folder twice, and both stay, as they were written.
void CWhiteProgramList::IndexAll(const Entries& entries) {
  listed_.reserve(entries.size());
  for (const std::wstring& entry : entries) listed_.insert(entry);
}

void CWhiteProgramList::Add(const WhiteProgramRecord& record) {
  std::wstring path = FieldText(record.path);
  Edit([&](Entries& entries) {
    if (added_ >= kMaxAdded || listed_.contains(path)) return;
    entries.push_back(std::move(path));
    listed_.insert(entries.back());
    ++added_;
  });
}

}  // namespace kelozipto
