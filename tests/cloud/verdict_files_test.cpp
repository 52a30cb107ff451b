#include "cloud/verdict_files.h"

#include <cstring>
#include <string>

#include <doctest/doctest.h>

#include "base/files.h"
#include "base/text.h"
#include "base/thread.h"
#include "support/verdict_fixture.h"

namespace kelozipto::test {
namespace {

const std::wstring kKey(32, L'k');

VerdictCacheEntry EntryFor(const std::wstring& path, const std::wstring& key = kKey) {
  return {.pattern = path, .key = key, .imagePath = path};
}

Bytes Unscrambled(Bytes bytes) {
  for (auto& byte : bytes) byte ^= 0x5A;
  return bytes;
}

TEST_CASE("The cache file has the bytes that were worked out by hand") {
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
  const std::string text = "60000000 25000000 3cc3a92f " + key + "3cc3a92f3e";

  const Bytes file = EncodeCacheFile(content);
  CHECK(ToHex(Unscrambled(file)) == ReplaceAll(header + entry + text, " ", ""));
  const CacheFileContent read = DecodeCacheFile(file);
  CHECK(read.saveTime == content.saveTime);
  CHECK((read.entries == content.entries && read.descriptions == content.descriptions));
}

TEST_CASE("A damaged cache file keeps the records before the damage") {
  const Bytes file = EncodeCacheFile({9, {EntryFor(L"1"), EntryFor(L"2"), EntryFor(L"3")}, {}});
  constexpr std::size_t kRecordBytes = 88, kSecond = 20 + kRecordBytes, kBody = kSecond + 44;
  for (std::size_t size = 20; size <= file.size(); ++size) {
    REQUIRE(DecodeCacheFile(ByteView{file}.first(size)).entries.size() ==
            (size - 20) / kRecordBytes);
  }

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
    if (checksumMatches) std::memcpy(&plain[kSecond + 8], &checksum, sizeof checksum);
    CHECK(DecodeCacheFile(Unscrambled(plain)).entries.size() == entries);
  }
}

TEST_CASE("A long image path is stored up to its last whole character") {
  const std::wstring path(100, L'软');
  const CacheFileContent read = DecodeCacheFile(EncodeCacheFile({9, {EntryFor(path)}, {}}));
  CHECK(read.entries.at(0).pattern == path);
  CHECK(read.entries.at(0).imagePath == path.substr(0, 86));
}

TEST_CASE("The soft-id file is read up to its first damaged record") {
  const SoftIdMap softIds{{255, kKey}, {0x1'0000'0000, kKey}};
  const std::string key(32, 'k');
  const std::string file = EncodeSoftIdFile(softIds);
  CHECK(file == "00000000000000ff-" + key + "#0000000100000000-" + key + "#");
  CHECK((DecodeSoftIdFile(file + "00") == softIds));
  for (const std::size_t damaged : {50, 66, 99}) {
    CHECK(DecodeSoftIdFile(std::string{file + file}.replace(damaged, 1, "?")).size() == 1);
  }
}

struct StorageFixture : VerdictFixture {
  StorageFixture() { EnsureFolder(folder); }

  void Put(const wchar_t* name, const CacheFileContent& content) const {
    REQUIRE(WriteBufferToFile(folder + name, EncodeCacheFile(content)));
  }
  CacheFileContent Saved() const {
    return DecodeCacheFile(ReadWholeFile(path, 1 << 24).value_or(Bytes{}));
  }

  static inline int count = 0;
  const std::wstring folder = L"C:\\Cache" + std::to_wstring(++count);
  const std::wstring path = folder + L"\\perfcld.dat";
};

TEST_CASE_FIXTURE(StorageFixture, "Another instance finds the saved verdicts and software ids") {
  cache.LoadCacheFile(folder, false);
  Tell(cache, L"c:\\软件\\a.exe", Reply(L"软件", L"hitcache='{PEPATH}|-2' cache='|1' softid='7'"));
  CHECK_FALSE(Ask(cache, L"c:\\软件\\a.exe").needsRefresh);
  cache.SetSoftIdKey(8, L"a key without an entry");
  cache.MaybeSave(false);
  CHECK_FALSE(FileExists(path));
  cache.MaybeSave(true);

  CCloudVerdictCache second;
  second.LoadCacheFile(folder, false);
  second.LoadSoftIdFile();
  CHECK((second.HasSoftId(7) && !second.HasSoftId(8)));
  const Verdict verdict = Ask(second, L"d:\\软件\\a.exe");
  CHECK(NameIn(verdict) == L"软件");
  CHECK(verdict.needsRefresh);

  second.PurgeByPath(std::vector<std::wstring>{L"a.exe"});
  second.MaybeSave(true);
  CHECK(Saved().entries.size() == 1);
}

TEST_CASE_FIXTURE(StorageFixture, "The shipped set starts fresh, and loses only broken entries") {
  VerdictCacheEntry old = EntryFor(L"C:\\Windows\\Sysnative\\a.exe");
  old.baseTime = 1;
  old.queryCount = 9;
  old.privateLimits = {1, 5};
  VerdictCacheEntry alias = old;
  alias.pattern = L"c:\\alias.exe";
  Put(L"\\perfbase.dat",
      {kBaseFileTime, {old, alias, EntryFor(L"c:\\no-text.exe", L"2")}, {{kKey, Reply(L"a")}}});

  cache.LoadCacheFile(folder, true);
  CHECK_FALSE(Ask(cache, L"c:\\windows\\system32\\a.exe").needsRefresh);
  CHECK(NameIn(Ask(cache, L"c:\\alias.exe")) == L"a");
  CHECK_FALSE(Ask(cache, L"c:\\no-text.exe").rule);
  CHECK(Saved().saveTime == kBaseFileTime);
  cache.MaybeSave(false);
  CHECK(Saved().saveTime == UnixTime());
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
  CHECK(savedAfter(0s) == 1);

  Tell(cache, L"c:\\2.exe", Reply(L"a"));
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
  CHECK(savedAfter(30min) == 1);
  CHECK(savedAfter(1ms) == 2);

  REQUIRE(DeleteFileW(path.c_str()));
  CHECK(savedAfter(1h) == 0);

  Tell(cache, L"c:\\3.exe", Reply(L"a"));
  REQUIRE(CreateDirectoryW(path.c_str(), nullptr));
  CHECK(savedAfter(1min) == 0);
  REQUIRE(RemoveDirectoryW(path.c_str()));
  CHECK(savedAfter(1min) == 3);
}

TEST_CASE_FIXTURE(StorageFixture, "A large cache is saved without the stale, then the unused") {
  const auto savedOf9000 = [&](int stale) {
    CacheFileContent content{9};
    for (int i = 0; i < 9000; ++i) {
      auto& entry = content.entries.emplace_back(EntryFor(std::to_wstring(i), std::to_wstring(i)));
      entry.privateLimits.queries = 1;
      entry.queryCount = i < stale ? 2 : i % 2;
    }
    Put(L"\\perfcld.dat", content);
    cache.LoadCacheFile(folder, false);
    cache.MaybeSave(true);
    return Saved().entries.size();
  };
  CHECK(savedOf9000(1000) == 8000);
  CHECK(savedOf9000(500) == 4250);
}

TEST_CASE_FIXTURE(StorageFixture, "Instances that save at once always leave a whole file") {
  CCloudVerdictCache second;
  for (CCloudVerdictCache* instance : {&cache, &second}) {
    instance->LoadCacheFile(folder, false);
    Tell(*instance, L"c:\\a.exe", Reply(std::wstring(instance == &cache ? 9000 : 10, L'n')));
  }
  // As a writer that was killed does, this one leaves the mutex abandoned.
  const UniqueHandle mutex{CreateMutexW(nullptr, FALSE, L"{5F53FCFE-7341-4cba-A499-9469BD460042}")};
  Thread rival;
  rival.Start([&] {
    for (int i = 0; i < 20; ++i) second.MaybeSave(true);
    WaitForSingleObject(mutex.Get(), INFINITE);
  });
  for (int i = 0; i < 20; ++i) cache.MaybeSave(true);
  rival.Join();
  CHECK(Saved().descriptions.size() == 1);

  Tell(cache, L"c:\\b.exe", Reply(L"b"));
  cache.MaybeSave(true);
  CHECK(Saved().descriptions.size() == 2);
}

}  // namespace
}  // namespace kelozipto::test
