/*
 * Drives the verdict cache from a reply to the lookup that it answers, and the table below it
 * directly where limits matter. Tell stores a reply for a program and gives back its key, and Ask
 * looks a program up, which also counts as a query of the matching entry. Because lookups count,
 * the number and order of Ask calls matter in the tests of staleness. Time comes from a test
 * clock, so ages are exact to the second.
 */
#include "cloud/verdict_cache.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/text.h"
#include "support/test_clock.h"
#include "support/verdict_fixture.h"

namespace kelozipto::test {
namespace {

// ApplyHitcache turns an expression into a kind, a sub kind and a lower-case pattern. A negative
// number keeps that many parts from the end of the path: -2 gives \bin\t.exe. The path has four
// parts, so -4 and anything beyond mean the whole path, matched exactly. An expression that is not
// understood, such as one without its closing star, also falls back to the exact image path, the
// narrowest reading.
TEST_CASE("A match expression decides which programs an answer covers") {
  using enum MatchKind;
  using enum MatchSubKind;
  const std::wstring path = L"c:\\app\\bin\\t.exe";
  const struct {
    std::wstring expression;
    MatchKind kind;
    MatchSubKind subKind;
    std::wstring pattern;
  } cases[] = {
      {L"{PEPATH}|-2", kImagePath, kContained, L"\\bin\\t.exe"},
      {L"{PEPATH}|-4", kImagePath, kExact, path},
      {L"{PEPATH}|-99999999999", kImagePath, kExact, path},
      {L"{PEPATH}|2", kImagePath, kExact, path},
      {L"{pepath}*\\App\\*", kImagePath, kContained, L"\\app\\"},
      {L"{PEPATH}**", kImagePath, kExact, path},
      {L"{CMD}*/Tray*", kCommandLine, kContained, L"/tray"},
      {L"{CMD}*/tray", kImagePath, kExact, path},
      {L"{CMD}", kCommandLine, kExact, L"t /tray"},
      {L"{PEPATH_SNAME}", kService, kExact, path + L"_svc"},
      {L"other", kImagePath, kExact, path},
  };
  for (const auto& [expression, kind, subKind, pattern] : cases) {
    CAPTURE(expression);
    VerdictCacheEntry entry{.imagePath = path};
    entry.ApplyHitcache(expression, L"t /tray", L"svc");
    CHECK((entry.kind == kind && entry.subKind == subKind));
    CHECK(entry.pattern == pattern);
  }
}

// Each step adds an answer that is more exact than those before and must win over them: part of
// the command line, part of the path, the whole path, then the whole command line. The less exact
// answers stay stored, as the lookup with the line t shows by falling back to the path.
TEST_CASE_FIXTURE(VerdictFixture, "The most exact match answers, with its own rule alone") {
  const std::wstring path = L"C:\\App\\t.exe";
  Tell(cache, L"c:\\1.exe", Reply(L"line part", L"hitcache='{CMD}*/tray*' groupname='g'"));
  CHECK(NameIn(Ask(cache, path, L"t /TRAY")) == L"line part");

  Tell(cache, L"c:\\2.exe", Reply(L"path part", L"hitcache='{PEPATH}*\\app\\*'"));
  CHECK(NameIn(Ask(cache, path, L"t /TRAY")) == L"path part");
  // The first reply had a groupname. The winning rule must not pick it up from the answer it beat.
  CHECK(Ask(cache, path, L"t /TRAY").rule->groupname.empty());

  Tell(cache, path, Reply(L"path"));
  CHECK(NameIn(Ask(cache, path, L"t /TRAY")) == L"path");

  Tell(cache, path, Reply(L"line", L"hitcache='{CMD}'"), L"T /tray");
  CHECK(NameIn(Ask(cache, path, L"t /TRAY")) == L"line");
  CHECK(NameIn(Ask(cache, path, L"t")) == L"path");

  // Without a path nothing can match, and a verdict without a rule asks for a refresh.
  const Verdict nothing = Ask(cache, L"");
  CHECK((!nothing.rule && nothing.needsRefresh));
}

TEST_CASE_FIXTURE(VerdictFixture, "Services are told apart by name, their instances are not") {
  // The answer is stored under the template name Sync, not under Sync_1a2b, so that it also covers
  // the instance Sync_9f. Sysnative and System32 count as one folder here, and case is ignored.
  const ServiceRecord instance{.name = L"Sync_1a2b",
                               .imagePath = L"C:\\Windows\\System32\\host.dll",
                               .perUserInstance = true,
                               .templateName = L"Sync"};
  cache.IngestCloudReply(*MakeServiceQueryItem(instance, {}),
                         Reply(L"sync", L"hitcache='{PEPATH_SNAME}'"));

  ServiceRecord other = instance;
  other.name = L"Sync_9f";
  other.imagePath = L"c:\\windows\\Sysnative\\host.dll";
  CHECK(NameIn(cache.LookupServiceVerdict(other)) == L"sync");
  // Without the per-user mark the name compared is Sync_9f itself, which has no answer.
  other.perUserInstance = false;
  CHECK_FALSE(cache.LookupServiceVerdict(other).rule);

  Tell(cache, other.imagePath, Reply(L"line", L"hitcache='{CMD}'"), other.imagePath + L" -k");
  // The command line of a service is its image path, a blank and its arguments, compared without
  // regard to case.
  other.arguments = L"-K";
  CHECK(NameIn(cache.LookupServiceVerdict(other)) == L"line");
}

TEST_CASE_FIXTURE(VerdictFixture, "A rule is shared until its text changes") {
  // The same text gives the same RulePtr, compared by address. A reply that does not parse returns
  // an empty key and leaves the stored answer in place. A new text makes a new rule object instead
  // of changing the old one, so a caller who still holds first keeps reading a.
  const std::wstring key = Tell(cache, L"c:\\a.exe", Reply(L"a", L"softid='7'"));
  CHECK(key.size() == 32);
  const RulePtr first = cache.GetRule(key);
  REQUIRE(first);
  CHECK((first->key == key && cache.HasSoftId(7)));

  Tell(cache, L"C:\\A.exe", Reply(L"a", L"softid='7'"));
  CHECK(Ask(cache, L"c:\\a.exe").rule.get() == first.get());

  CHECK(Tell(cache, L"c:\\a.exe", L"not XML").empty());
  CHECK(Ask(cache, L"c:\\a.exe").rule.get() == first.get());

  Tell(cache, L"c:\\a.exe", Reply(L"b"));
  CHECK(NameIn(Ask(cache, L"c:\\a.exe")) == L"b");
  CHECK(first->name == L"a");
}

TEST_CASE_FIXTURE(VerdictFixture, "A new answer displaces those of its pattern and of its key") {
  // Both answers have the same pattern, so storing b's removes a's entry altogether, with its key
  // and its image name.
  const std::wstring wide = L"hitcache='{PEPATH}*\\vendor\\*'";
  const std::wstring firstKey = Tell(cache, L"c:\\vendor\\a.exe", Reply(L"a", wide));
  Tell(cache, L"c:\\vendor\\b.exe", Reply(L"b", wide));
  CHECK(NameIn(Ask(cache, L"c:\\vendor\\a.exe")) == L"b");
  CHECK_FALSE(cache.GetRule(firstKey));
  CHECK_FALSE(cache.HasImageName(L"a.exe"));
  CHECK(cache.HasImageName(L"B.EXE"));

  // This reply has no hitcache and covers the exact path alone. It replaces the wide pattern
  // stored before under the same key, so a.exe loses its cover.
  Tell(cache, L"c:\\vendor\\b.exe", Reply(L"only b", L"adv='6'"));
  CHECK(NameIn(Ask(cache, L"c:\\vendor\\b.exe")) == L"only b");
  CHECK_FALSE(Ask(cache, L"c:\\vendor\\a.exe").rule);
}

TEST_CASE("A full map gives up its oldest answer, first one stored after now") {
  TestClock clock;
  VerdictTable table;
  // Answer i is dated now - max + i, which makes 0 the oldest of a map that is exactly full.
  const std::int64_t now = UnixTime();
  const auto store = [&](std::size_t pattern, const std::wstring& key, std::int64_t baseTime) {
    return table.Store({.pattern = std::to_wstring(pattern), .key = key, .baseTime = baseTime}, {},
                       false);
  };
  const auto max = static_cast<std::int64_t>(VerdictTable::kMaxPatterns);
  for (std::int64_t i = 0; i < max; ++i) store(i, std::to_wstring(i), now - max + i);
  // Replaces answer 1 by one dated 50 years ahead. Were its date believed, it would outlive all
  // the others, so a date after now counts as the oldest.
  store(1, L"ahead", now + 50 * 365 * 86'400);
  // The pattern 17 is already there, so its answer is replaced and none has to give way.
  CHECK(store(17, L"renewed", now));
  CHECK(table.Match({.imagePath = L"17"}) == L"renewed");

  // The map is full, so each of these two pushes one out: first ahead, then 0. Answer 2 is next in
  // line and must still be there.
  CHECK(store(max, L"new", now));
  CHECK(store(max + 1, L"newer", now));
  CHECK(table.Answers().size() == VerdictTable::kMaxPatterns);
  CHECK(table.Match({.imagePath = std::to_wstring(max)}) == L"new");
  for (const wchar_t* gone : {L"ahead", L"0"}) {
    CAPTURE(std::wstring{gone});
    CHECK_FALSE(table.Find(gone));
    // Let go for room, not removed: the file may keep it.
    CHECK_FALSE(table.Removed().contains(gone));
  }
  CHECK(table.Find(L"2"));

  // An answer that no map takes is kept for its key alone while the table is not too large.
  std::size_t unmatched = 0;
  for (std::size_t i = 0; i < VerdictTable::kMaxAnswersWithUnmatched; ++i) {
    unmatched += table.Store({.kind = MatchKind::kService,
                              .subKind = MatchSubKind::kContained,
                              .pattern = L"s",
                              .key = Format(L"s%u", i)},
                             {}, true);
  }
  // The table already held kMaxPatterns answers, so that many of the attempts find no room and
  // return false.
  CHECK(unmatched == VerdictTable::kMaxAnswersWithUnmatched - VerdictTable::kMaxPatterns);
  CHECK(table.Answers().size() == VerdictTable::kMaxAnswersWithUnmatched);
}

TEST_CASE("A table remembers its removals until they are saved, the latest ones at most") {
  TestClock clock;
  VerdictTable table;
  // A full table at a time, as loads and the cloud's answers fill it.
  const auto loadAndPurge = [&](std::size_t first, std::size_t count) {
    for (std::size_t part = first; part < first + count; part += VerdictTable::kMaxPatterns) {
      std::vector<VerdictCacheEntry> entries;
      for (std::size_t i = part; i < std::min(part + VerdictTable::kMaxPatterns, first + count);
           ++i) {
        entries.push_back({.pattern = std::to_wstring(i), .key = std::to_wstring(i)});
      }
      table.Load(std::move(entries), {});
      REQUIRE(table.RemoveIf([](const VerdictCacheEntry&) { return true; }));
    }
  };
  constexpr std::size_t kLimit = VerdictTable::kMaxRemovedKeys;
  constexpr std::size_t kLater = kLimit / 2;
  loadAndPurge(0, kLimit);
  const RemovedKeys saved = table.Removed();
  CHECK(saved.size() == kLimit);

  // Without a save the oldest go.
  clock.Advance(1s);
  loadAndPurge(kLimit, kLater);
  CHECK(table.Removed().size() == kLimit);
  std::size_t latest = 0;
  for (std::size_t i = kLimit; i < kLimit + kLater; ++i) {
    latest += table.Removed().contains(std::to_wstring(i));
  }
  CHECK(latest == kLater);
  // Half of the first batch is still remembered, and all of it is in saved. Forgetting those keys
  // leaves the second batch, which came after the copy was taken and has yet to be saved.
  table.ForgetRemoved(saved);
  CHECK(table.Removed().size() == kLater);
}

TEST_CASE_FIXTURE(VerdictFixture, "An answer grows stale by its own limits, else the global ones") {
  // The number before the bar is a limit in days and the one after it a limit in queries. Without
  // a bar the text sets no limit, so plain.exe follows the global ones.
  Tell(cache, L"c:\\week.exe", Reply(L"a", L"cache='7|'"));
  Tell(cache, L"c:\\thrice.exe", Reply(L"a", L"cache='|3'"));
  Tell(cache, L"c:\\plain.exe", Reply(L"a", L"cache='7'"));
  const std::int64_t stored = UnixTime();

  // Exactly seven days old is still fresh; one second more is stale.
  clock.Advance(7 * 24h);
  const RulePtr week = Ask(cache, L"c:\\week.exe").rule;
  CHECK_FALSE(cache.LookupEntry(week).needsRefresh);
  clock.Advance(1s);
  const Verdict old = cache.LookupEntry(week);
  CHECK(old.needsRefresh);
  CHECK(old.refreshReason.starts_with(L"private, now=20"));
  CHECK(old.refreshReason.ends_with(L"(" + std::to_wstring(stored) + L")"));
  CHECK_FALSE(Ask(cache, L"c:\\plain.exe").needsRefresh);

  cache.SetGlobalLimits({.days = 1, .queries = 1});
  CHECK(Ask(cache, L"c:\\plain.exe").refreshReason.starts_with(L"global, now="));
  // The global limit of one day has long passed, yet thrice.exe stays fresh for three lookups,
  // because an answer with a limit of its own is not held to the global ones.
  for (int i = 0; i < 3; ++i) CHECK_FALSE(Ask(cache, L"c:\\thrice.exe").needsRefresh);
  CHECK(Ask(cache, L"c:\\thrice.exe").refreshReason ==
        L"private, m_nCacheQueryCount = 3, m_nQueryCount = 4");
  cache.SetGlobalLimits({.queries = 1});
  // This is the third lookup of plain.exe. The 0 is its own query limit, which it does not have,
  // and not the global 1.
  CHECK(Ask(cache, L"c:\\plain.exe").refreshReason ==
        L"global, m_nCacheQueryCount = 0, m_nQueryCount = 3");

  CloudRequestInfo request = MakeVerdictRequest(L"scan", old);
  CHECK((request.params.at(L"js.cache") == L"1" && request.params.contains(L"js.updatereason")));
  // The same request is filled in again for a verdict that needs no refresh. The old reason must
  // be erased, or it would be sent along with js.cache 0.
  SetVerdictParams(request, L"scan", {});
  CHECK((request.params.at(L"js.cache") == L"0" && !request.params.contains(L"js.updatereason")));
}

TEST_CASE_FIXTURE(VerdictFixture, "An answered process rests for a day, a service for good") {
  const ScriptedCommandLines commandLines;
  const ProcessInfo process{.pid = 100, .path = L"C:\\a.exe"};
  // An empty reply gives no rule but still counts as an answer, so the program is not asked about
  // again at once.
  Tell(cache, process.path, L"");
  cache.IngestCloudReply(*MakeServiceQueryItem({.imagePath = L"C:\\s.exe"}, {}), L"");

  clock.Advance(23h);
  // Noting another program after 23 hours must neither drop a.exe nor renew it: one hour later its
  // day is over.
  Tell(cache, L"C:\\b.exe", L"");
  CHECK_FALSE(MakeProcessQueryItem(process, {}, commandLines, cache));
  CHECK(MakeProcessQueryItem(process, {CloudRequestInfo::Kind::kAlways}, commandLines, cache));
  clock.Advance(1h);
  CHECK(MakeProcessQueryItem(process, {}, commandLines, cache));
  CHECK(cache.IsKnownKey(L"C:\\s.exe"));
  CHECK_FALSE(cache.IsKnownKey(process.path));
}

TEST_CASE_FIXTURE(VerdictFixture, "A query that comes back unanswered is never read as a rule") {
  CProcessScanItem item{100};
  // The key, a colon and the value join up to <reply><js name='a:b'/></reply>, so the query text
  // would itself parse as a rule. The cache has to compare the reply with the query to tell an
  // echo from an answer.
  item.SetValue(L"<reply><js name='a", L"b'/></reply>");
  CHECK(cache.IngestCloudReply(item, item.GetQueryString()).empty());
  CHECK_FALSE(cache.IngestCloudReply(item, Reply(L"a:c")).empty());
}

TEST_CASE_FIXTURE(VerdictFixture, "Purging removes by the answered image's path") {
  Tell(cache, L"c:\\old\\a.exe", Reply(L"a", L"hitcache='{CMD}*/x*'"));
  Tell(cache, L"c:\\older\\b.exe", Reply(L"b"));
  CHECK_FALSE(cache.PurgeByPath(std::vector<std::wstring>{L"", L"/x"}));
  CHECK(cache.PurgeByPath(std::vector<std::wstring>{L"\\OLD\\"}));
  CHECK_FALSE(Ask(cache, L"c:\\old\\a.exe", L"a /x").rule);
  CHECK(Ask(cache, L"c:\\older\\b.exe").rule);
}

TEST_CASE_FIXTURE(VerdictFixture, "Software ids whose entries have gone are forgotten") {
  // Past the limit, with most ids still those of entries, and then many more.
  const std::wstring kept = Tell(cache, L"c:\\kept.exe", Reply(L"kept"));
  const std::wstring purged = Tell(cache, L"c:\\purged\\a.exe", Reply(L"purged"));
  const auto limit = static_cast<std::int64_t>(CCloudVerdictCache::kMaxSoftIds);
  // The ids below firstKept belong to the key that is purged and the rest to the key that stays.
  // The last id of the second loop takes the count one past the limit and sets off a sweep.
  const std::int64_t firstKept = limit / 2;
  const std::int64_t lastId = 4 * limit;
  for (std::int64_t softId = 1; softId < firstKept; ++softId) cache.SetSoftIdKey(softId, purged);
  for (std::int64_t softId = firstKept; softId <= limit + 1; ++softId) {
    cache.SetSoftIdKey(softId, kept);
  }
  REQUIRE(cache.PurgeByPath(std::vector<std::wstring>{L"\\purged\\"}));
  // The sweep at the last of those freed nothing, so the next waits.
  cache.SetSoftIdKey(limit + 2, kept);
  CHECK(cache.HasSoftId(1));

  const Tick start{GetTickCount()};
  for (std::int64_t softId = limit + 3; softId <= lastId; ++softId) {
    cache.SetSoftIdKey(softId, kept);
  }
  MESSAGE((lastId - limit - 2), " new ids noted in ", (Tick{GetTickCount()} - start).count(),
          " ms");
  // A later sweep has dropped the ids of the purged key. Ids whose entry still exists stay, even
  // though there are far more of them than the limit.
  CHECK_FALSE(cache.HasSoftId(1));
  CHECK_FALSE(cache.HasSoftId(firstKept - 1));
  CHECK(cache.HasSoftId(firstKept));
  CHECK(cache.HasSoftId(lastId));
}

TEST_CASE_FIXTURE(VerdictFixture, "A command line is read only where it can change the verdict") {
  const std::wstring rundll = JoinPath(WindowsFolder(), L"SysWOW64\\RunDll32.exe");
  ScriptedCommandLines commandLines;
  commandLines.lines = {{100, L"a /tray"}, {200, rundll + L" C:\\App\\plug.dll,Run"}};
  const ProcessInfo plain{.pid = 100, .path = L"c:\\a.exe"};
  const ProcessInfo host{.pid = 200, .path = rundll};
  Tell(cache, L"c:\\app\\plug.dll", Reply(L"plug"));
  // Without a reader of command lines the cache cannot see which DLL the host runs, so the host is
  // looked up by its own path and finds nothing.
  CHECK_FALSE(cache.LookupProcessVerdict(host).rule);

  cache.SetCommandLines(&commandLines);
  CHECK_FALSE(cache.LookupProcessVerdict(plain).rule);
  // No stored answer depends on a command line yet, and a.exe is no DLL host, so its line would
  // change nothing and is not read.
  CHECK(commandLines.reads == 0);
  CHECK(NameIn(cache.LookupProcessVerdict(host)) == L"plug");
  CHECK(NameIn(cache.LookupEventVerdict({.pid = 200, .imagePath = rundll})) == L"plug");
  // The process id is the same and so is its command line, but this rundll32.exe lies outside the
  // Windows folder and is not taken for the host.
  CHECK_FALSE(
      cache.LookupProcessVerdict({.pid = 200, .path = L"C:\\x\\System32\\rundll32.exe"}).rule);

  // From here on an answer matches part of a command line, so a plain process has its line read as
  // well.
  Tell(cache, L"c:\\b.exe", Reply(L"tray", L"hitcache='{CMD}*/tray*'"));
  CHECK(NameIn(cache.LookupProcessVerdict(plain)) == L"tray");

  const ScanItemPtr item = MakeProcessQueryItem(host, {}, commandLines, cache);
  REQUIRE(item);
  // The query is about the DLL. The rest of the host's line, from the comma on, becomes its
  // arguments.
  CHECK(item->GetPePath() == L"C:\\App\\plug.dll");
  CHECK(item->GetSubject().arguments == L",Run");
}

}  // namespace
}  // namespace kelozipto::test
