#include "cloud/popup_counts.h"

#include <cstdint>

#include "base/files.h"
#include "base/ini_file.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr wchar_t kPopupLog[] = L"wardex\\Log\\PopWndTrackerLog\\pop.log";
constexpr std::uint64_t kMaxLogBytes = 10 * kMiB - 1;  // It is read while below 10 MiB.
constexpr const wchar_t* kCountKeys[] = {L"popNum", L"MPopNum", L"MBlockNum", L"blockNum"};

}  // namespace

void PopupCounts::LoadPopupStats() { LoadPopupStats(MakeSuitePath(kPopupLog)); }

void PopupCounts::LoadPopupStats(const std::wstring& logPath) {
  const IniFile log{logPath, kMaxLogBytes};
  for (const std::wstring& section : log.SectionNames()) {
    const std::wstring program = log.ReadText(section, L"path");
    if (!FileExists(program)) continue;
    std::int64_t total = 0;
    for (const wchar_t* key : kCountKeys) total += log.ReadInt(section, key);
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
