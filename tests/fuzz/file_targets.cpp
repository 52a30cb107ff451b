// The files that the library reads back: any program on the machine may have written to them.

#include <algorithm>
#include <cstring>
#include <utility>

#include "cloud/cloud_white_list.h"
#include "cloud/verdict_files.h"
#include "cloud/verdict_table.h"
#include "fuzz/target.h"
#include "monitor/perf_history.h"
#include "support/white_list_file.h"

namespace kelozipto::fuzz {
namespace {

constexpr std::int64_t kSomeTime = 1'700'000'000;
constexpr std::string_view kWhiteListKey = "abcdefghijklm";

constexpr char kWhiteList[] = R"(<?xml version="1.0" encoding="utf-8"?>
<CloudWhiteList version="1.0.7"><!-- lists -->
  <Process count="3">a.exe|b c.exe|
    &#x7A0B;.exe|</Process><Service count="2"><![CDATA[One|Two]]></Service>
</CloudWhiteList>)";

std::wstring Key(wchar_t digit) { return std::wstring(32, digit); }

std::string CacheFile() {
  using enum MatchKind;
  using enum MatchSubKind;
  return AsSample(EncodeCacheFile(
      {kSomeTime,
       {{kImagePath, kExact, L"c:\\a\\a.exe", Key(L'1'), L"c:\\a\\a.exe", kSomeTime, 3, {1, 2}},
        {kCommandLine, kContained, L"-b", Key(L'2'), L"c:\\程序\\b.exe", kSomeTime},
        {kService, kExact, L"c:\\c.exe_c", Key(L'3'), L"c:\\c.exe", 1, 9}},
       {{Key(L'1'), L"<r><js name='a'/></r>"}, {Key(L'2'), L"b"}, {Key(L'3'), L"c"}}}));
}

std::string Scramble(std::string file) {
  for (char& byte : file) byte ^= kCacheScrambleByte;
  return file;
}

std::string SealCacheFile(std::string plain) {
  constexpr std::size_t kFileHeaderBytes = 20;
  constexpr std::size_t kKeyBytes = 32;
  struct RecordHeader {
    DWORD type, dataBytes, bodyChecksum;
  };
  ByteReader reader{AsBytes(plain)};
  reader.Skip(kFileHeaderBytes);
  while (auto header = reader.Read<RecordHeader>()) {
    char* const place = plain.data() + (plain.size() - reader.Remaining() - sizeof *header);
    const auto data = reader.ReadBytes(header->dataBytes);
    if (!data || data->size() < kKeyBytes) break;
    header->bodyChecksum = CacheChecksum(data->subspan(kKeyBytes));
    std::memcpy(place, &*header, sizeof *header);
  }
  return Scramble(std::move(plain));
}

// Takes the entries through their whole life: loaded, saved, matched, judged and removed.
bool LoadCache(ByteView file) {
  const CacheFileContent content = DecodeCacheFile(file);
  Expect(DecodeCacheFile(EncodeCacheFile(content)).entries.size() == content.entries.size(),
         "what was loaded can be saved");

  // As a load reads it: in pieces, and within bounds, here small ones.
  BoundedCacheFileReader reader{{2, 1, kSomeTime}};
  const std::size_t cut = file.size() / 3;
  if (reader.Feed(file.first(cut))) reader.Feed(file.subspan(cut));
  const CacheFileContent bounded = reader.Take();
  Expect(bounded.entries.size() <= 2, "a load keeps no more entries than its bounds");
  for (const VerdictCacheEntry& entry : bounded.entries) {
    Expect(MatchMapOf(entry).has_value(), "a load keeps only entries that a lookup can reach");
  }
  for (const auto& [key, text] : bounded.descriptions) {
    Expect(std::ranges::any_of(bounded.entries,
                               [&](const VerdictCacheEntry& entry) { return entry.key == key; }),
           "a load keeps only the texts of the entries that it keeps");
  }

  VerdictTable table;
  table.Load(content.entries, content.descriptions);
  for (const VerdictCacheEntry& entry : content.entries) {
    const auto key = table.Match({entry.pattern, entry.pattern, entry.pattern});
    Expect(!key || table.Find(*key), "every pattern leads to an answer");
    entry.NeedsRefresh(2 * kSomeTime, {7, 5});
    table.Remove(entry.key);
  }
  return !content.entries.empty();
}

bool LoadSoftIds(ByteView file) { return !DecodeSoftIdFile(AsText(file)).empty(); }

std::string HistoryFile() {
  const PerfHistoryRecord records[] = {
      {EpisodeKind::kHighCpu, 95, 60, 133'000'000'000'000'000, 0, L"C:\\程序\\a.exe"},
      {EpisodeKind::kHighCpu, 90},
      {EpisodeKind::kHighMemory, 91, 40, 133'000'000'000'000'001, 1 << 30, L"C:\\b.exe"}};
  return AsSample(SerialisePerfHistory(records));
}

bool LoadHistory(ByteView file) {
  const auto records = ParsePerfHistory(file);
  Expect(ParsePerfHistory(SerialisePerfHistory(records)).size() == records.size(),
         "what was loaded can be saved");
  return !records.empty();
}

std::string LineBrokenWhiteListFile() {
  return test::WhiteListFile(kWhiteList, kWhiteListKey).insert(76, "\r\n");
}

bool LoadWhiteList(ByteView file) {
  return ParseWhiteList(DecodeWhiteListFile(file, kWhiteListKey)).has_value();
}

bool LoadWhiteListXml(ByteView document) { return ParseWhiteList(AsText(document)).has_value(); }

}  // namespace

std::vector<Target> FileTargets() {
  return {
      {"cache_file", {CacheFile()}, LoadCache},
      {"cache_records", {Scramble(CacheFile())}, LoadCache, SealCacheFile},
      {"soft_id_file", {EncodeSoftIdFile({{7, Key(L'a')}, {-1, Key(L'b')}})}, LoadSoftIds},
      {"history_file", {HistoryFile()}, LoadHistory},
      {"white_list_file", {LineBrokenWhiteListFile()}, LoadWhiteList},
      {"white_list_xml", {kWhiteList}, LoadWhiteListXml},
  };
}

}  // namespace kelozipto::fuzz
