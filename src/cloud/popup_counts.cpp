#include "cloud/popup_counts.h"

#include "base/files.h"
#include "base/ini_file.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr wchar_t kPopupLog[] = L"wardex\\Log\\PopWndTrackerLog\\pop.log";
constexpr DWORD kLogBytesLimit = 10 * kMiB;
constexpr const wchar_t* kCountKeys[] = {L"popNum", L"MPopNum", L"MBlockNum", L"blockNum"};

bool HasReadableSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA file{};
  return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &file) &&
         file.nFileSizeHigh == 0 && file.nFileSizeLow > 0 && file.nFileSizeLow < kLogBytesLimit;
}

}  // namespace

void PopupCounts::LoadPopupStats() { LoadPopupStats(MakeSuitePath(kPopupLog)); }

void PopupCounts::LoadPopupStats(const std::wstring& logPath) {
  if (!HasReadableSize(logPath)) return;
  const IniFile log{logPath};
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
