/*
 * Checks the cache file and the soft-id file from their single bytes up to several instances that
 * share them. The first tests encode, decode, bound and merge contents in memory. The rest use
 * StorageFixture, where an instance loads from a folder, learns through Tell, writes through
 * MaybeSave, and the result is read back with Saved or by a further instance. LoadCacheFile comes
 * first in those tests, since it gives the instance its folder. MaybeSave(true) stands for the
 * save at the stop, while MaybeSave(false) follows the schedule, which advances with the test
 * clock.
 */
#include "cloud/verdict_files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/files.h"
#include "base/handle.h"
#include "base/numbers.h"
#include "base/text.h"
#include "base/thread.h"
#include "base/writer_mutex.h"
#include "cloud/verdict_merge.h"
#include "support/held_mutex.h"
#include "support/text_files.h"
#include "support/verdict_fixture.h"
#include "support/wait_ledger.h"

namespace kelozipto::test {
namespace {

// Both files store a key in exactly 32 bytes, so test keys that go through a file and are compared
// afterwards have this length.
const std::wstring kKey(32, L'k');

// One path serves as pattern and as image path. Entries made with the default key share it, which
// matters where a table holds one answer for a key.
VerdictCacheEntry EntryFor(const std::wstring& path, const std::wstring& key = kKey) {
  return {.pattern = path, .key = key, .imagePath = path};
}

// Zeros fill the number up to the 32 characters of a key.
std::wstring NumberedKey(int number) { return Format(L"%032d", number); }

// One that lookups have used, so that the trim of a large cache keeps it.
VerdictCacheEntry UsedEntry(const std::wstring& path, int number) {
  VerdictCacheEntry entry = EntryFor(path, NumberedKey(number));
  entry.queryCount = 1;
  return entry;
}

// Whole image paths and parts of them by turns, so that no map is full.
CacheFileContent SpreadOverMaps(int count, const std::function<VerdictCacheEntry(int)>& entryFor) {
  CacheFileContent content{9};
  for (int i = 0; i < count; ++i) {
    VerdictCacheEntry& entry = content.entries.emplace_back(entryFor(i));
    entry.subKind = i % 2 == 0 ? MatchSubKind::kExact : MatchSubKind::kContained;
  }
  return content;
}

CacheFileContent UsedEntries(int count) {
  return SpreadOverMaps(count, [](int i) { return UsedEntry(std::to_wstring(i), i); });
}

// XOR with the same byte undoes itself, so this function also scrambles a plain file again after a
// test has changed it.
Bytes Unscrambled(Bytes bytes) {
  for (auto& byte : bytes) byte ^= 0x5A;
  return bytes;
}

TEST_CASE("The cache file has the bytes that were worked out by hand") {
  // A record is a type, the length of its body, a checksum and the body, in little-endian words.
  // The entry's body has 32 bytes of key, 40 of fixed fields and 5 of texts with their
  // terminators, 77 or 0x4d in all. Its first fixed word, 0x28, is the offset of the texts. The
  // key is left out of the checksum.
  const CacheFileContent content{
      0x1234,
      {{MatchKind::kCommandLine, MatchSubKind::kContained, L"ab", kKey, L"c", 5, 6, {3, 4}}},
      {{kKey, L"<é/>"}}};
  const std::string key = ToHex(Bytes(32, 'k'));
  // The entry's checksum is 2 << 30, 5 << 25, 6 << 15, 3 << 10 and 2 << 5, added to the first word
  // of its texts. The earlier words are shifted out, and the last byte makes no whole word.
  const std::string header = "10000000 08000000 80460200 3412000000000000";
  const std::string entry = "30000000 4d000000 a16e03ed " + key +
                            "28000000 03000000 04000000 01000000 02000000 0500000000000000"
                            "06000000 03000000 02000000 616200 6300";
  // In UTF-8 é takes two bytes, so the text has 5 and the body 37, or 0x25. The checksum equals
  // the first four bytes of the text, as there is one whole word.
  const std::string text = "60000000 25000000 3cc3a92f " + key + "3cc3a92f3e";

  const Bytes file = EncodeCacheFile(content);
  CHECK(ToHex(Unscrambled(file)) == ReplaceAll(header + entry + text, " ", ""));
  const CacheFileContent read = DecodeCacheFile(file);
  CHECK(read.saveTime == content.saveTime);
  CHECK((read.entries == content.entries && read.descriptions == content.descriptions));
}

TEST_CASE("A damaged cache file keeps the records before the damage") {
  const Bytes file = EncodeCacheFile({9, {EntryFor(L"1"), EntryFor(L"2"), EntryFor(L"3")}, {}});
  // The header takes 20 bytes: 12 for type, length and checksum, and 8 for the save time. An entry
  // record takes 12 + 32 for the key + 40 fixed + 4 for two texts of one digit each with a
  // terminator, which makes 88. kBody is the place after the second record's key, 12 + 32 = 44
  // bytes in.
  constexpr std::size_t kRecordBytes = 88, kSecond = 20 + kRecordBytes, kBody = kSecond + 44;
  // The file is cut at every length from the bare header up. A record counts once its last byte is
  // there, so the expected number is a division rounded down.
  for (std::size_t size = 20; size <= file.size(); ++size) {
    REQUIRE(DecodeCacheFile(ByteView{file}.first(size)).entries.size() ==
            (size - 20) / kRecordBytes);
  }

  // Each row overwrites one word. A record of unknown type is skipped by its length, so the third
  // entry is still read. A bad length, checksum or text offset stops the reading there, and the
  // intact third entry is not looked for.
  const struct {
    std::size_t offset;
    DWORD word;
    bool checksumMatches;
    std::size_t entries;
  } cases[] = {
      {0, 99, true, 3},            // The header.
      {kSecond, 0x45, true, 2},    // A type that is unknown.
      {kSecond + 4, 31, true, 1},  // Lengths of the record.
      {kSecond + 4, 0xFFFFFFFF, true, 1},
      {kBody + 28, 1, false, 1},  // The query count.
      {kBody, 44, true, 1},       // The offset of the texts, and their lengths.
      {kBody + 32, 0xFFFFFFFF, true, 1},
      {kBody + 36, 3, true, 1},
  };
  for (const auto& [offset, word, checksumMatches, entries] : cases) {
    CAPTURE(offset);
    Bytes plain = Unscrambled(file);
    std::memcpy(&plain[offset], &word, sizeof word);
    const DWORD checksum = CacheChecksum(ByteView{plain}.subspan(kBody, 44));
    // With the checksum renewed, the decoder has to catch the bad field by its own test and not by
    // the mismatch. The query count is the row that leaves the old checksum standing.
    if (checksumMatches) std::memcpy(&plain[kSecond + 8], &checksum, sizeof checksum);
    CHECK(DecodeCacheFile(Unscrambled(plain)).entries.size() == entries);
  }
}

TEST_CASE("A load keeps the newest entries within its bounds, and the texts of their keys") {
  using enum MatchSubKind;
  const auto entry = [](const wchar_t* name, MatchSubKind subKind, std::int64_t time,
                        const wchar_t* path = nullptr) {
    VerdictCacheEntry read = EntryFor(Format(L"c:\\%s.exe", path ? path : name), name);
    read.subKind = subKind;
    read.baseTime = time;
    return read;
  };
  // At time 100 the date 1000 is in the future and ranks lowest. The newer entry for p3's path
  // replaces p3, and of the exact paths the newest three stay: p4, p3 newer and p2. With c2 that
  // makes four, so c1 falls out. The service entry is the newest with a credible date but belongs
  // to no map, and goes too.
  CacheFileContent file{
      9,
      {entry(L"ahead", kExact, 1000), entry(L"p1", kExact, 10), entry(L"p2", kExact, 20),
       entry(L"p3", kExact, 30), entry(L"p4", kExact, 40), entry(L"c1", kContained, 5),
       entry(L"c2", kContained, 50), entry(L"p3, newer", kExact, 35, L"p3")}};
  file.entries.push_back({.kind = MatchKind::kService,
                          .subKind = kContained,
                          .pattern = L"s",
                          .key = L"no map",
                          .baseTime = 60});
  for (const VerdictCacheEntry& stored : file.entries) {
    file.descriptions.emplace(stored.key, L"text of " + stored.key);
  }

  // Four in all and three of a map, at the time 100.
  BoundedCacheFileReader reader{{4, 3, 100}};
  const Bytes bytes = EncodeCacheFile(file);
  // Pieces of five bytes split headers, keys and texts, so the reader has to carry unfinished
  // records over from one call to the next.
  for (std::size_t at = 0; at < bytes.size(); at += 5) {
    REQUIRE(reader.Feed(ByteView{bytes}.subspan(at, std::min<std::size_t>(5, bytes.size() - at))));
  }
  const CacheFileContent read = reader.Take();
  CHECK(read.saveTime == 9);
  std::vector<std::wstring> keys;
  for (const VerdictCacheEntry& kept : read.entries) {
    keys.push_back(kept.key);
    CHECK(read.descriptions.at(kept.key) == L"text of " + kept.key);
  }
  // The survivors keep the order of the file; they are not sorted by age.
  CHECK(keys == std::vector<std::wstring>{L"p2", L"p4", L"c2", L"p3, newer"});
  CHECK(read.descriptions.size() == keys.size());
}

TEST_CASE("A long image path is stored up to its last whole character") {
  // Each character takes three bytes in UTF-8. 86 of them make 258 bytes, and an 87th would go
  // past the room for an image path. A cut in the middle of it would leave a broken character. The
  // pattern is stored whole.
  const std::wstring path(100, L'软');
  const CacheFileContent read = DecodeCacheFile(EncodeCacheFile({9, {EntryFor(path)}, {}}));
  CHECK(read.entries.at(0).pattern == path);
  CHECK(read.entries.at(0).imagePath == path.substr(0, 86));
}

TEST_CASE("The soft-id file is read up to its first damaged record") {
  // A record is 16 hex digits, a dash, the 32 characters of the key and a closing #, which makes
  // 50. The second id needs more than 32 bits.
  const SoftIdMap softIds{{255, kKey}, {0x1'0000'0000, kKey}};
  const std::string key(32, 'k');
  const std::string file = EncodeSoftIdFile(softIds);
  CHECK(file == "00000000000000ff-" + key + "#0000000100000000-" + key + "#");
  CHECK((DecodeSoftIdFile(file + "00") == softIds));
  // The offsets hit the first digit, the dash and the closing # of the second record. The third
  // and fourth are intact but come after the damage, so one id is left.
  for (const std::size_t damaged : {50, 66, 99}) {
    CHECK(DecodeSoftIdFile(std::string{file + file}.replace(damaged, 1, "?")).size() == 1);
  }
}

TEST_CASE("Of two answers for one key or one pattern the newer stays, and so does a removal") {
  const std::wstring other(32, L'o');
  const auto answer = [](const std::wstring& key, const wchar_t* pattern, std::int64_t time) {
    return VerdictCacheEntry{.pattern = pattern, .key = key, .baseTime = time};
  };
  const auto content = [](std::int64_t saveTime, const VerdictCacheEntry& entry,
                          const wchar_t* description) {
    return CacheFileContent{saveTime, {entry}, {{entry.key, description}}};
  };
  // The first content is this instance's own and wins a tie. Patterns are compared without regard
  // to case. A removal covers file answers up to its own time: one dated 10 goes with a removal at
  // 10, and one dated 11 stays. A date after the merge's now is not believed and loses. In a file
  // with the time kBaseFileTime the dates do not count at all, so 99 loses to 1 and a removal at 0
  // is enough.
  const struct {
    const char* name;
    VerdictCacheEntry ours;
    VerdictCacheEntry onDisk;
    std::int64_t fileTime;
    RemovedKeys removed;
    std::vector<std::wstring> kept;
  } cases[] = {
      {"apart", answer(kKey, L"a", 10), answer(other, L"b", 10), 9, {}, {L"ours", L"file"}},
      {"key, as new", answer(kKey, L"a", 10), answer(kKey, L"b", 10), 9, {}, {L"ours"}},
      {"key, newer", answer(kKey, L"a", 10), answer(kKey, L"b", 11), 9, {}, {L"file"}},
      {"pattern, as new", answer(kKey, L"a", 10), answer(other, L"A", 10), 9, {}, {L"ours"}},
      {"pattern, newer", answer(kKey, L"a", 10), answer(other, L"a", 11), 9, {}, {L"file"}},
      {"removed since",
       answer(kKey, L"a", 10),
       answer(other, L"b", 10),
       9,
       {{other, 10}},
       {L"ours"}},
      {"answered since",
       answer(kKey, L"a", 10),
       answer(other, L"b", 11),
       9,
       {{other, 10}},
       {L"ours", L"file"}},
      // The merge's now is 50.
      {"key, stored after now", answer(kKey, L"a", 10), answer(kKey, L"b", 99), 9, {}, {L"ours"}},
      {"pattern, stored after now",
       answer(kKey, L"a", 10),
       answer(other, L"a", 99),
       9,
       {},
       {L"ours"}},
      {"removed, stored after now",
       answer(kKey, L"a", 10),
       answer(other, L"b", 99),
       9,
       {{other, 10}},
       {L"ours"}},
      {"shipped", answer(kKey, L"a", 1), answer(kKey, L"b", 99), kBaseFileTime, {}, {L"ours"}},
      {"shipped, removed",
       answer(kKey, L"a", 1),
       answer(other, L"b", 99),
       kBaseFileTime,
       {{other, 0}},
       {L"ours"}},
  };
  for (const auto& [name, ours, onDisk, fileTime, removed, kept] : cases) {
    CAPTURE(name);
    const CacheFileContent merged =
        MergeCacheFiles(content(7, ours, L"ours"), content(fileTime, onDisk, L"file"), removed, 50);
    std::vector<std::wstring> descriptions;
    for (const VerdictCacheEntry& entry : merged.entries) {
      descriptions.push_back(merged.descriptions.at(entry.key));
    }
    // Sorted downwards, ours comes before file, which is the order used in the table.
    std::ranges::sort(descriptions, std::greater<>{});
    CHECK(descriptions == kept);
    CHECK(merged.saveTime == 7);
  }

  const CacheFileContent shipped =
      MergeCacheFiles({}, content(kBaseFileTime, answer(kKey, L"a", 1), L"file"), {}, 50);
  // An entry taken over from the shipped set is dated with the merge's now, so that it starts its
  // life at that moment instead of being stale at once.
  CHECK(shipped.entries.at(0).baseTime == 50);
  CHECK(
      (MergeSoftIds({{1, kKey}}, {{1, other}, {2, other}}, 9) == SoftIdMap{{1, kKey}, {2, other}}));
}

TEST_CASE_FIXTURE(StorageFixture, "Another instance finds the saved verdicts, and none purged") {
  const std::wstring softIdPath = folder + L"\\perfcld.sid";
  cache.LoadCacheFile(folder, false);
  // Nothing has been learned yet, so even the save at the stop writes no file.
  cache.MaybeSave(true);
  CHECK_FALSE((FileExists(path) || FileExists(softIdPath)));
  Tell(cache, L"c:\\软件\\a.exe", Reply(L"软件", L"hitcache='{PEPATH}|-2' cache='|1' softid='7'"));
  // The answer allows one query. This lookup uses it up, and the count is saved with the entry, so
  // the first lookup in the second instance is already one too many.
  CHECK_FALSE(Ask(cache, L"c:\\软件\\a.exe").needsRefresh);
  cache.SetSoftIdKey(8, L"a key without an entry");
  cache.MaybeSave(false);
  CHECK_FALSE(FileExists(path));
  cache.MaybeSave(true);

  CCloudVerdictCache second;
  second.LoadCacheFile(folder, false);
  second.LoadSoftIdFile();
  CHECK((second.HasSoftId(7) && !second.HasSoftId(8)));
  // The pattern is the last two parts of the path, so the same folder and name on another drive
  // match.
  const Verdict verdict = Ask(second, L"d:\\软件\\a.exe");
  CHECK(NameIn(verdict) == L"软件");
  CHECK(verdict.needsRefresh);

  // What is purged stays so, and the shipped set does not come back in its place.
  Put(L"\\perfbase.dat", {kBaseFileTime, {EntryFor(L"c:\\a.exe")}, {{kKey, Reply(L"base")}}});
  clock.Advance(1s);
  REQUIRE(second.PurgeByPath(std::vector<std::wstring>{L"a.exe"}));
  {
    // The ids wait for a save after the one that emptied the cache file.
    const UniqueHandle busySoftIds = Hold(softIdPath);
    // The cache file is written, but the id file is held and keeps its old content. The ids must
    // stay marked as unsaved, or the save below would have nothing to do and id 7 would outlive
    // its entry.
    second.MaybeSave(true);
  }
  CHECK(Saved().entries.empty());
  CHECK(Saved().saveTime == UnixTime());
  CHECK(FileSize(softIdPath) > 0u);
  second.MaybeSave(true);
  CHECK(FileSize(softIdPath) == 0u);
  CCloudVerdictCache third;
  // The cache file exists although it has no entries, and that is enough to keep the load from
  // turning to the shipped set.
  third.LoadCacheFile(folder, false);
  third.LoadSoftIdFile();
  CHECK_FALSE(Ask(third, L"c:\\软件\\a.exe").rule);
  CHECK_FALSE(Ask(third, L"c:\\a.exe").rule);
  CHECK_FALSE(third.HasSoftId(7));
}

TEST_CASE_FIXTURE(StorageFixture, "The shipped set starts fresh, and loses only broken entries") {
  VerdictCacheEntry old = EntryFor(L"C:\\Windows\\Sysnative\\a.exe");
  // Taken as they stand, an age counted from 1970 and 9 queries would break both private limits.
  // The shipped set must not bring such history along.
  old.baseTime = 1;
  old.queryCount = 9;
  old.privateLimits = {1, 5};
  VerdictCacheEntry alias = old;
  alias.pattern = L"c:\\alias.exe";
  // The first two entries share a key and both patterns answer. The third has no text, and the
  // text of the fourth leaves its js element open, so both are dropped.
  Put(L"\\perfbase.dat",
      {kBaseFileTime,
       {old, alias, EntryFor(L"c:\\no-text.exe", L"2"), EntryFor(L"c:\\not-xml.exe", L"3")},
       {{kKey, Reply(L"a")}, {L"3", L"<reply><js name='a'></reply>"}}});

  cache.LoadCacheFile(folder, true);
  CHECK_FALSE(Ask(cache, L"c:\\windows\\system32\\a.exe").needsRefresh);
  CHECK(NameIn(Ask(cache, L"c:\\alias.exe")) == L"a");
  CHECK_FALSE(Ask(cache, L"c:\\no-text.exe").rule);
  CHECK_FALSE(Ask(cache, L"c:\\not-xml.exe").rule);
  // Loading as the tray host has put the shipped set in place of the missing cache file, still
  // with its special time. The first save gives it a real one.
  CHECK(Saved().saveTime == kBaseFileTime);
  cache.MaybeSave(false);
  CHECK(Saved().saveTime == UnixTime());
  // The two entries that work have one key between them and are saved as one.
  CHECK(Saved().entries.size() == 1);
}

TEST_CASE_FIXTURE(StorageFixture, "The tray host saves changes twice an hour, and tries again") {
  cache.LoadCacheFile(folder, true);
  const auto savedAfter = [&](Milliseconds span) {
    clock.Advance(span);
    cache.MaybeSave(false);
    return Saved().entries.size();
  };
  Tell(cache, L"c:\\1.exe", Reply(L"a"));
  // The first change is written without delay. The half hour counts from this save, and exactly 30
  // minutes is still too early.
  CHECK(savedAfter(0s) == 1);

  Tell(cache, L"c:\\2.exe", Reply(L"a"));
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
  CHECK(savedAfter(30min) == 1);
  CHECK(savedAfter(1ms) == 2);

  REQUIRE(DeleteFileW(path.c_str()));
  // The file is gone, but nothing has changed in memory since the last save, so no new one is
  // written.
  CHECK(savedAfter(1h) == 0);

  Tell(cache, L"c:\\3.exe", Reply(L"a"));
  // A directory in the file's place makes the save fail. The change stays pending, and the next
  // try writes all three answers from memory.
  REQUIRE(CreateDirectoryW(path.c_str(), nullptr));
  CHECK(savedAfter(1min) == 0);
  REQUIRE(RemoveDirectoryW(path.c_str()));
  CHECK(savedAfter(1min) == 3);
}

TEST_CASE_FIXTURE(StorageFixture,
                  "A save that fails waits for its time, unless the file was busy") {
  cache.LoadCacheFile(folder, true);
  // A save that gets as far as writing clears the file's read-only mark, so the mark shows whether
  // one was tried at full cost.
  const auto isTriedAfter = [&](Milliseconds span) {
    REQUIRE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    clock.Advance(span);
    cache.MaybeSave(false);
    return !(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY);
  };
  // With sharing 0 the file cannot even be read, so a try ends early, costs little and is repeated
  // after a minute. A file that can be read but not replaced costs the whole merge and write
  // before it fails, so the next try waits out the usual half hour: tried at 31 minutes, not 1 or
  // 30 minutes later, then again at 31.
  const struct {
    const char* name;
    DWORD sharing;
    std::vector<std::pair<Milliseconds, bool>> triesWhileHeld;
    Milliseconds savedAfterRelease;
  } holds[] = {
      {"busy", 0, {{31min, false}, {1min, false}}, 1min},
      {"readable, but not to be replaced",
       FILE_SHARE_READ,
       {{31min, true}, {1min, false}, {29min, false}, {1min, true}, {1min, false}},
       30min},
  };
  int answers = 0;
  for (const auto& [name, sharing, triesWhileHeld, savedAfterRelease] : holds) {
    CAPTURE(std::string{name});
    Tell(cache, Format(L"c:\\%d.exe", ++answers), Reply(L"a"));
    // Saving here puts every hold at the same start, just after a successful save.
    cache.MaybeSave(true);
    Tell(cache, Format(L"c:\\%d.exe", ++answers), Reply(L"a"));
    {
      const UniqueHandle held = Hold(path, sharing);
      for (const auto& [span, isTried] : triesWhileHeld) {
        CAPTURE(span.count());
        CHECK(isTriedAfter(span) == isTried);
      }
    }
    CHECK(isTriedAfter(savedAfterRelease));
    CHECK(Saved().entries.size() == answers);
  }
}

TEST_CASE_FIXTURE(StorageFixture, "A large cache is saved without the stale, then the unused") {
  // Of the 9000 entries, this instance loads the first ones; another saves the rest meanwhile.
  // They are image paths and parts of them, so that no map is full.
  const auto savedOf9000 = [&](int stale, int loaded) {
    CacheFileContent content{9};
    for (int i = 0; i < 9000; ++i) {
      auto& entry = content.entries.emplace_back(EntryFor(std::to_wstring(i), std::to_wstring(i)));
      entry.subKind = i % 2 == 0 ? MatchSubKind::kExact : MatchSubKind::kContained;
      entry.privateLimits.queries = 1;
      // The limit is one query, so a count of 2 is stale, 1 is used and 0 unused. Halving i first
      // spreads used and unused entries over both sub kinds, which alternate with i itself.
      entry.queryCount = i < stale ? 2 : i / 2 % 2;
      if (i + 1 == loaded) {
        Put(L"\\perfcld.dat", content);
        cache.LoadCacheFile(folder, false);
        // What has been loaded leaves the list, so the file written after the loop holds just the
        // entries another instance would have added.
        content.entries.clear();
      }
    }
    Put(L"\\perfcld.dat", content);
    cache.MaybeSave(true);
    return Saved().entries.size();
  };
  // A load keeps the newest 8000, which leaves no more to trim.
  CHECK(savedOf9000(500, 9000) == 8000);
  // Dropping the 1000 stale ones brings 9000 down to 8000, so the unused entries may stay.
  CHECK(savedOf9000(1000, 500) == 8000);
  // What the other saved after the load is new here, as this instance's own answers would be.
  CHECK(savedOf9000(500, 4500) == 2000 + 4500);
}

TEST_CASE_FIXTURE(StorageFixture,
                  "A new answer outlasts the trim, also after the clock went back") {
  Put(L"\\perfcld.dat", UsedEntries(8000));
  cache.LoadCacheFile(folder, false);
  // The clock had run ahead when the file was loaded, and is set right before the answer comes.
  clock.SetUnixTime(UnixTime() - 3600);
  // The answer has not been looked up and is dated an hour before the load. Neither its count nor
  // its date marks it as new, so the cache has to know that it learned it after loading. With the
  // 8000 loaded entries it takes the cache over the size at which the trim begins.
  Tell(cache, L"c:\\new.exe", Reply(L"new"));
  cache.MaybeSave(true);

  CCloudVerdictCache next;
  next.LoadCacheFile(folder, false);
  CHECK(NameIn(Ask(next, L"c:\\new.exe")) == L"new");
}

TEST_CASE_FIXTURE(StorageFixture,
                  "Another instance's new answer outlasts the trim, however it is dated") {
  Put(L"\\perfcld.dat", UsedEntries(9000));
  CCloudVerdictCache other;
  cache.LoadCacheFile(folder, true);
  other.LoadCacheFile(folder, false);
  // The other learns its answer before the tray host's save, and saves it only after that.
  Tell(other, L"c:\\theirs.exe", Reply(L"theirs"));
  clock.Advance(1min);
  Tell(cache, L"c:\\ours.exe", Reply(L"ours"));
  cache.MaybeSave(true);
  clock.Advance(1min);
  // The answer is dated before the tray host's last save but reaches the file after it. A
  // comparison of dates alone would take it for an old, unused entry at the next save.
  other.MaybeSave(true);
  clock.Advance(1min);
  Tell(cache, L"c:\\later.exe", Reply(L"later"));
  cache.MaybeSave(true);

  CCloudVerdictCache next;
  next.LoadCacheFile(folder, false);
  CHECK(NameIn(Ask(next, L"c:\\theirs.exe")) == L"theirs");
  CHECK(NameIn(Ask(next, L"c:\\later.exe")) == L"later");

  // A stranger's answers, as many as a load reads and dated now, count as new at one save only:
  // neither do they make the trim drop what this instance learned, nor do they stay.
  Put(L"\\perfcld.dat", SpreadOverMaps(9800, [](int i) {
        VerdictCacheEntry entry = EntryFor(Format(L"c:\\s\\%d.exe", i), Format(L"s%031d", i));
        entry.baseTime = UnixTime();
        return entry;
      }));
  const auto savedStrangers = [&] {
    return std::ranges::count_if(Saved().entries, [](const VerdictCacheEntry& entry) {
      return entry.key.starts_with(L"s");
    });
  };
  // At the first save the strangers' entries are new to this instance and are kept. At the second
  // they are known and unused, so the trim removes them all. The instance's own new answer has to
  // come through both.
  for (const auto& [name, strangersKept] : {std::pair{L"first", 8000}, std::pair{L"second", 0}}) {
    CAPTURE(CStringToUtf8(name));
    clock.Advance(1min);
    Tell(cache, Format(L"c:\\%ls.exe", name), Reply(name));
    cache.MaybeSave(true);
    CHECK(savedStrangers() == strangersKept);
    CCloudVerdictCache last;
    last.LoadCacheFile(folder, false);
    CHECK(NameIn(Ask(last, Format(L"c:\\%ls.exe", name))) == name);
  }
}

TEST_CASE_FIXTURE(StorageFixture,
                  "A save keeps what another instance saved, less what it removed") {
  CCloudVerdictCache other;
  cache.LoadCacheFile(folder, false);
  other.LoadCacheFile(folder, false);
  const std::wstring wide = L"hitcache='{PEPATH}*\\vendor\\*'";
  Tell(cache, L"c:\\x.exe", Reply(L"x", L"softid='7'"));
  Tell(cache, L"c:\\old\\p.exe", Reply(L"p"));
  Tell(cache, L"c:\\vendor\\a.exe", Reply(L"vendor a", wide));
  Ask(cache, L"c:\\x.exe");
  cache.MaybeSave(true);

  // The clock has not moved, so both answers for x.exe have the same date.
  Tell(other, L"c:\\x.exe", Reply(L"x, as old"));
  Tell(other, L"c:\\y.exe", Reply(L"y", L"softid='8'"));
  Ask(other, L"c:\\y.exe");
  other.MaybeSave(true);
  // The second instance has written p and vendor a along with its own y, and x counts once. Its
  // next save must not bring back what the first one removes in between.
  CHECK(Saved().entries.size() == 4);

  clock.Advance(1s);
  CHECK(cache.PurgeByPath(std::vector<std::wstring>{L"\\old\\"}));
  Tell(cache, L"c:\\vendor\\b.exe", Reply(L"vendor b", wide));
  Tell(cache, L"c:\\x.exe", Reply(L"x, newer", L"softid='7'"));
  cache.MaybeSave(true);
  // This instance still has the older x. Saving last gives it no precedence: the newer x in the
  // file wins, and the removed entries stay out.
  other.MaybeSave(true);

  CCloudVerdictCache third;
  third.LoadCacheFile(folder, false);
  third.LoadSoftIdFile();
  CHECK(NameIn(Ask(third, L"c:\\x.exe")) == L"x, newer");
  CHECK(NameIn(Ask(third, L"c:\\y.exe")) == L"y");
  CHECK(NameIn(Ask(third, L"c:\\vendor\\a.exe")) == L"vendor b");
  CHECK_FALSE(Ask(third, L"c:\\old\\p.exe").rule);
  CHECK((third.HasSoftId(7) && third.HasSoftId(8)));
}

TEST_CASE_FIXTURE(StorageFixture,
                  "A purge up to a past moment keeps another instance's newer answer in the file") {
  CCloudVerdictCache other;
  cache.LoadCacheFile(folder, false);
  other.LoadCacheFile(folder, false);
  Tell(cache, L"c:\\old\\p.exe", Reply(L"p"));
  // The moment lies between the two answers for the same path. The purge empties this instance's
  // memory, where the older one is, but it may not remove the answer given a minute later.
  const std::int64_t purgeTime = UnixTime();
  clock.Advance(1min);
  Tell(other, L"c:\\old\\p.exe", Reply(L"p, newer"));
  other.MaybeSave(true);

  clock.Advance(1min);
  CHECK(cache.PurgeByPath(std::vector<std::wstring>{L"\\OLD\\"}, purgeTime));
  CHECK_FALSE(Ask(cache, L"c:\\old\\p.exe").rule);
  cache.MaybeSave(true);

  CCloudVerdictCache third;
  third.LoadCacheFile(folder, false);
  CHECK(NameIn(Ask(third, L"c:\\old\\p.exe")) == L"p, newer");
}

TEST_CASE_FIXTURE(StorageFixture,
                  "A purge up to a moment takes an answer dated after now as older") {
  VerdictCacheEntry ahead = EntryFor(L"c:\\old\\ahead.exe");
  // One day ahead of the clock. By its bare date the entry would lie after the moment of the purge
  // and escape it.
  ahead.baseTime = UnixTime() + 86'400;
  Put(L"\\perfcld.dat", {9, {ahead}, {{kKey, Reply(L"ahead")}}});
  cache.LoadCacheFile(folder, false);
  CHECK(Ask(cache, L"c:\\old\\ahead.exe").needsRefresh);
  CHECK(cache.PurgeByPath(std::vector<std::wstring>{L"\\old\\"}, UnixTime()));
  cache.MaybeSave(true);
  CHECK(Saved().entries.empty());
}

TEST_CASE_FIXTURE(StorageFixture, "A file that cannot be read now is kept, and read once it can") {
  const std::wstring softIdPath = folder + L"\\perfcld.sid";
  cache.LoadCacheFile(folder, true);
  Tell(cache, L"c:\\x.exe", Reply(L"x", L"softid='7'"));
  Ask(cache, L"c:\\x.exe");
  cache.MaybeSave(true);
  const std::string saved = ReadTextFile(path);
  const std::string savedSoftIds = ReadTextFile(softIdPath);

  CCloudVerdictCache late;
  {
    const UniqueHandle busy = Hold(path);
    const UniqueHandle busySoftIds = Hold(softIdPath);
    late.LoadCacheFile(folder, true);
    late.LoadSoftIdFile();
    CHECK_FALSE(Ask(late, L"c:\\x.exe").rule);
    Tell(late, L"c:\\y.exe", Reply(L"y", L"softid='8'"));
    Ask(late, L"c:\\y.exe");
    // The instance knows that it could not read the files, so neither save may write. A file
    // holding y alone would wipe out x and its id.
    late.MaybeSave(false);
    late.MaybeSave(true);
  }
  CHECK(ReadTextFile(path) == saved);
  CHECK(ReadTextFile(softIdPath) == savedSoftIds);
  CHECK_FALSE(late.HasSoftId(7));

  // The first save after the release reads the file that was missed at the start, takes its
  // answers into memory and writes both. No further load is needed.
  late.MaybeSave(false);
  CHECK(NameIn(Ask(late, L"c:\\x.exe")) == L"x");
  CHECK(NameIn(Ask(late, L"c:\\y.exe")) == L"y");
  CHECK((late.HasSoftId(7) && late.HasSoftId(8)));
  CHECK(Saved().entries.size() == 2);
}

TEST_CASE_FIXTURE(StorageFixture, "A save replaces a damaged or oversized file, never a busy one") {
  cache.LoadCacheFile(folder, true);
  const std::wstring softIdPath = folder + L"\\perfcld.sid";
  const auto oversize = [](const std::wstring& file) {
    const UniqueHandle handle{
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)};
    // Moving the end of the file makes it 150 MiB long without writing them, past the size that a
    // load accepts.
    LARGE_INTEGER size{.QuadPart = 150 * kMiB};
    REQUIRE(
        (SetFilePointerEx(handle.Get(), size, nullptr, FILE_BEGIN) && SetEndOfFile(handle.Get())));
  };
  const auto damage = [](const std::wstring& file) { WriteTextFile(file, "no cache"); };
  const struct {
    const char* name;
    std::function<void(const std::wstring&)> spoil;
    bool isHeld;
    bool isReplaced;
  } cases[] = {
      {"damaged", damage, false, true},
      {"oversized", oversize, false, true},
      {"busy", damage, true, false},
  };
  int answers = 0;
  const auto learn = [&] {
    const std::wstring program = Format(L"c:\\%d.exe", ++answers);
    Tell(cache, program, Reply(L"a", Format(L"softid='%d'", answers)));
    Ask(cache, program);
  };
  for (const auto& [name, spoil, isHeld, isReplaced] : cases) {
    for (const std::wstring& file : {path, softIdPath}) {
      CAPTURE(name);
      CAPTURE(file);
      learn();
      cache.MaybeSave(true);
      spoil(file);
      const std::string spoilt = ReadTextFile(file);
      learn();
      // More than half an hour since the last save, so the next call is due and the result depends
      // on the file's state alone.
      clock.Advance(31min);
      {
        const UniqueHandle busy = isHeld ? Hold(file) : UniqueHandle{};
        cache.MaybeSave(false);
      }
      // Unchanged content must mean not replaced. A held file is left as it was, and the save one
      // minute later puts it right from memory.
      CHECK((ReadTextFile(file) == spoilt) != isReplaced);
      clock.Advance(1min);
      cache.MaybeSave(false);
      CHECK(Saved().entries.size() == answers);
    }
  }
}

TEST_CASE_FIXTURE(StorageFixture, "Only the stop's save waits for another host's save") {
  constexpr wchar_t kWriterMutex[] = L"{5F53FCFE-7341-4cba-A499-9469BD460042}";
  cache.LoadCacheFile(folder, true);
  Tell(cache, L"c:\\1.exe", Reply(L"a"));
  WaitLedger waits;
  {
    const HeldMutex other{kWriterMutex};
    cache.MaybeSave(false);
    CHECK(Saved().entries.empty());
    // A scheduled save gives up at once when another host has the mutex, without a wait and
    // without writing. The answer stays pending for the next minute.
    CHECK(waits.Total() == 0ms);
  }
  clock.Advance(1min);
  cache.MaybeSave(false);
  CHECK(Saved().entries.size() == 1);

  Tell(cache, L"c:\\2.exe", Reply(L"a"));
  const HeldMutex other{kWriterMutex};
  // The mutex is held until the end of the test. The stop waits for it once, up to its limit, and
  // then writes without it, since there will be no later chance.
  cache.MaybeSave(true);
  CHECK(waits.Limits() == std::vector<Milliseconds>{kWriterMutexWait});
  CHECK(Saved().entries.size() == 2);
}

TEST_CASE_FIXTURE(StorageFixture,
                  "The stop waits 5 s in all for a stuck save that rewrites the file") {
  constexpr wchar_t kWriterMutex[] = L"{5F53FCFE-7341-4cba-A499-9469BD460042}";
  cache.LoadCacheFile(folder, true);
  Tell(cache, L"c:\\ours.exe", Reply(L"a"));
  CacheFileContent theirs{9, {}, {}};
  WaitLedger waits;
  // Each time the stop would wait, the holder of the mutex has written the file anew.
  waits.duringEachWait = [&] {
    const int number = static_cast<int>(theirs.entries.size()) + 1;
    theirs.entries.push_back(UsedEntry(Format(L"c:\\theirs\\%d.exe", number), number));
    Put(L"\\perfcld.dat", theirs);
  };
  const HeldMutex other{kWriterMutex};
  cache.MaybeSave(true);
  // Reading and merging anew does not start the time limit again. The last merge has every answer
  // the other wrote, plus this instance's own.
  CHECK(waits.Total() == kWriterMutexWait);
  CHECK(Saved().entries.size() == theirs.entries.size() + 1);
}

TEST_CASE_FIXTURE(StorageFixture, "The stop's save waits a moment for files that are held") {
  const std::wstring softIdPath = folder + L"\\perfcld.sid";
  cache.LoadCacheFile(folder, false);
  const struct {
    const char* name;
    DWORD sharing;
  } holds[] = {
      {"unreadable", 0},
      {"readable, but not to be replaced", FILE_SHARE_READ},
  };
  int answers = 0;
  for (const auto& [name, sharing] : holds) {
    for (const std::wstring& file : {path, softIdPath}) {
      CAPTURE(name);
      CAPTURE(file);
      const auto learn = [&] {
        const std::wstring program = Format(L"c:\\%d.exe", ++answers);
        Tell(cache, program, Reply(L"a", Format(L"softid='%d'", answers)));
        Ask(cache, program);
      };
      learn();
      cache.MaybeSave(true);
      learn();

      UniqueHandle held{
          CreateFileW(file.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr)};
      REQUIRE(held);
      // The holder lets go while the save waits, however long the save took to come to it.
      WaitLedger waits;
      waits.duringEachWait = [&] { held.Reset(); };
      cache.MaybeSave(true);
      // One wait is enough, because the file is free afterwards. A second one would show that the
      // save did not try again right away.
      CHECK(waits.Limits().size() == 1);
      CHECK(Saved().entries.size() == answers);
      CCloudVerdictCache next;
      next.LoadCacheFile(folder, false);
      next.LoadSoftIdFile();
      // A new instance has to find the latest id, whichever of the two files was held.
      CHECK(next.HasSoftId(answers));
    }
  }
}

TEST_CASE_FIXTURE(StorageFixture, "A purge of a large cache stays purged") {
  // More than two kinds of answer fill in the table.
  constexpr int kPurged = 12'000;
  // The file has more entries than a load keeps, so some of the purged paths are in the file but
  // not in memory. The merge at the save must not bring those back either.
  CacheFileContent content{9};
  for (int i = 0; i < kPurged + 2; ++i) {
    const wchar_t* const parent = i < kPurged ? L"old" : L"kept";
    content.entries.push_back(UsedEntry(Format(L"c:\\%s\\%d.exe", parent, i), i));
  }
  Put(L"\\perfcld.dat", content);
  cache.LoadCacheFile(folder, true);
  clock.Advance(1s);
  REQUIRE(cache.PurgeByPath(std::vector<std::wstring>{L"\\old\\"}));
  cache.MaybeSave(true);
  CHECK(Saved().entries.size() == 2);

  CCloudVerdictCache next;
  next.LoadCacheFile(folder, true);
  CHECK_FALSE(next.HasImageName(L"0.exe"));
  CHECK(next.HasImageName(Format(L"%d.exe", kPurged)));
}

TEST_CASE_FIXTURE(StorageFixture,
                  "A save of outsized answers leaves files that the next load reads") {
  // Three of these take the file past what a load reads, two do not.
  const std::wstring outsized(15'000'000, L'软');
  const auto answer = [&](const wchar_t* name, DWORD queries, bool isOutsized) {
    VerdictCacheEntry entry = EntryFor(Format(L"c:\\%s.exe", name), Format(L"%-32s", name));
    entry.queryCount = queries;
    return std::pair{entry, isOutsized ? outsized : Reply(name)};
  };
  const auto put = [&](std::initializer_list<std::pair<VerdictCacheEntry, std::wstring>> answers) {
    CacheFileContent content{9};
    for (const auto& [entry, description] : answers) {
      content.entries.push_back(entry);
      content.descriptions.emplace(entry.key, description);
    }
    Put(L"\\perfcld.dat", content);
  };
  put({answer(L"used", 1, false), answer(L"idle", 0, false), answer(L"big 1", 1, true),
       answer(L"big idle", 0, true)});
  // At this point the file has two outsized texts and can still be read in full. The third arrives
  // with the file that replaces it, so the merge is what goes over the limit.
  cache.LoadCacheFile(folder, true);
  // Meanwhile another instance saved one more.
  put({answer(L"big 2", 1, true)});
  cache.MaybeSave(true);
  CHECK(FileSize(path) <= 128u * kMiB);

  CCloudVerdictCache next;
  next.LoadCacheFile(folder, true);
  CHECK(NameIn(Ask(next, L"c:\\used.exe")) == L"used");
  for (const wchar_t* kept : {L"idle.exe", L"big 1.exe", L"big 2.exe"}) {
    CAPTURE(std::wstring{kept});
    CHECK(next.HasImageName(kept));
  }
  // The unused outsized answer is the one that has to go. The small unused one stays, as dropping
  // big idle is enough. The outsized texts are no XML, so these entries are checked by image name
  // and not by a lookup.
  CHECK_FALSE(next.HasImageName(L"big idle.exe"));
}

TEST_CASE("The soft-id file holds no more ids than a load reads, its own first") {
  const std::wstring other(32, L'o');
  // The limit is 3. This instance's ids are placed first, and the lowest ids of the file fill the
  // room left, so 2 enters and 9 does not. In the second case its own ids alone exceed the limit:
  // the highest is cut, and 0 from the file gets no place although it is the lowest.
  const struct {
    SoftIdMap ours;
    SoftIdMap onDisk;
    SoftIdMap merged;
  } cases[] = {
      {{{1, kKey}, {5, kKey}},
       {{1, other}, {2, other}, {9, other}},
       {{1, kKey}, {2, other}, {5, kKey}}},
      {{{1, kKey}, {2, kKey}, {3, kKey}, {4, kKey}},
       {{0, other}},
       {{1, kKey}, {2, kKey}, {3, kKey}}},
  };
  for (const auto& [ours, onDisk, merged] : cases) {
    CHECK((MergeSoftIds(ours, onDisk, 3) == merged));
  }
}

TEST_CASE_FIXTURE(StorageFixture, "Instances that save at once always leave a whole file") {
  CCloudVerdictCache second;
  for (CCloudVerdictCache* instance : {&cache, &second}) {
    instance->LoadCacheFile(folder, false);
    // The names have 9000 and 10 letters, so a file mixed from two writers, or a long one
    // overwritten in part by a short one, would not decode to one whole answer.
    Tell(*instance, L"c:\\a.exe", Reply(std::wstring(instance == &cache ? 9000 : 10, L'n')));
  }
  // As a writer that was killed does, this one leaves the mutex abandoned.
  const UniqueHandle mutex{CreateMutexW(nullptr, FALSE, L"{5F53FCFE-7341-4cba-A499-9469BD460042}")};
  Thread rival;
  rival.Start([&] {
    for (int i = 0; i < 20; ++i) second.MaybeSave(true);
    // The thread ends while it owns the mutex. Windows then hands it to the next waiter with the
    // result WAIT_ABANDONED, which a save has to accept as ownership.
    WaitForSingleObject(mutex.Get(), INFINITE);
  });
  for (int i = 0; i < 20; ++i) cache.MaybeSave(true);
  rival.Join();
  // Both instances answered for the same program, so a merge of their contents has one text.
  CHECK(Saved().descriptions.size() == 1);

  Tell(cache, L"c:\\b.exe", Reply(L"b"));
  cache.MaybeSave(true);
  CHECK(Saved().descriptions.size() == 2);
}

}  // namespace
}  // namespace kelozipto::test
