#include "cloud/popup_counts.h"

#include <cstddef>
#include <cstdint>

#include "base/files.h"
#include "base/ini_text.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr wchar_t kPopupLog[] = L"wardex\\Log\\PopWndTrackerLog\\pop.log";
constexpr std::size_t kMaxLogBytes = 10 * kMiB - 1;  // It is read while below 10 MiB.
// A section a program, of a path and four counts. Far more programs than a machine ever shows
// pop-ups for; a log longer than that counts as damaged.
constexpr std::size_t kMaxLogLines = 6 * 65'536;
constexpr const wchar_t* kCountKeys[] = {L"popNum", L"MPopNum", L"MBlockNum", L"blockNum"};

}  // namespace

void PopupCounts::LoadPopupStats() { LoadPopupStats(MakeSuitePath(kPopupLog)); }

void PopupCounts::LoadPopupStats(const std::wstring& logPath) {
  // In one pass: a lookup of the profile functions would search the whole log for each count.
  const auto log = IniText::Read(logPath, kMaxLogBytes, kMaxLogLines);
  if (!log) return;
  for (const std::wstring& section : log->SectionNames()) {
    const std::wstring program = log->ReadText(section, L"path");
    if (program.empty() || !FileExists(program)) continue;
    std::int64_t total = 0;
    for (const wchar_t* key : kCountKeys) total += log->ReadInt(section, key);
    counts_.Lock()->insert_or_assign(ToLower(program), SaturateToDword(total));
  }
}

DWORD PopupCounts::GetPopupCount(std::wstring_view imagePath) const {
  const std::wstring key = ToLower(imagePath);
  const auto counts = counts_.Lock();
  const auto count = counts->find(key);
  return count == counts->end() ? 0 : count->second;
}

PopupCounts& GetPopupStatsMap() {
  static PopupCounts& instance = *new PopupCounts;
  return instance;
}

}  // namespace kelozipto
