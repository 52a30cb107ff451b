// From the cloud's verdicts to the host's lists and the one-click speed-up, through the built DLL.
#include <windows.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/clock.h"
#include "base/files.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/registry.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "cloud/verdict_files.h"
#include "model/messages.h"
#include "support/bad_libraries/bad_libraries.h"
#include "support/clock_shift.h"
#include "support/sample_program.h"
#include "support/sample_service.h"
#include "support/siblings.h"
#include "system/cache_host.h"
#include "system/cloud_fixture.h"
#include "system/listing_host.h"
#include "system/manager_window.h"
#include "system/stranger_process.h"

namespace kelozipto::test {
namespace {

constexpr wchar_t kQueryLibrary[] = L"deepscan\\skyquery2.dll";
constexpr wchar_t kCacheHost[] = L"C:\\Samples\\cache_host.exe";
// Longer than the stop waits for the window thread, so that the queue holds more than it can take
// in that time.
constexpr auto kFloodBeforeStop = 30s;

const ProcDataRecord& Program(const ListingHost::Lists& lists, std::wstring_view name) {
  const auto* const record = FindRecord(lists->programs, lists->programCount, name);
  Require(record != nullptr, "find the program in the list");
  return *record;
}

SimulationResult Simulate(ListingHost& host) {
  host.window.Clear();
  REQUIRE(host.FastOptmSimulate(host.window.Handle(), host.kAnswer));
  auto* const block = host.window.WaitForCount(1)[0].Block<SimulationResult>();
  const SimulationResult result = *block;
  host.FreePointer(block);
  return result;
}

// The names of the programs and services that the run reported.
std::set<std::wstring> SpeedUp(ListingHost& host, decltype(::FastOptm2)* run = nullptr) {
  host.window.Clear();
  REQUIRE((run ? run : host.FastOptm2)(host.window.Handle(), host.kAnswer));
  std::set<std::wstring> names;
  for (const ReceivedMessage& report : host.WaitForCode(Progress::kFinished)) {
    const Progress progress{report.wParam};
    if (progress == Progress::kProgram || progress == Progress::kService) {
      names.insert(report.Block<OptmItemEntry>()->name);
    }
    if (progress != Progress::kUnselectedCount) host.FreePointer(report.Block<void>());
  }
  return names;
}

void LetCacheHostsSave(std::initializer_list<const SampleProgram*> hosts) {
  for (const SampleProgram* host : hosts) {
    const UniqueHandle saveNow{
        OpenEventW(EVENT_MODIFY_STATE, FALSE, SaveNowEventName(host->Pid()).c_str())};
    REQUIRE(SetEvent(saveNow.Get()));
  }
}

// Two hosts, each ready once it has a verdict for its program, that stop and save at once.
void SaveAtOnce(const SampleProgram& firstProgram, const SampleProgram& secondProgram) {
  const SampleProgram first{kCacheHost, {firstProgram.Path()}};
  const SampleProgram second{kCacheHost, {secondProgram.Path()}};
  LetCacheHostsSave({&first, &second});
  CHECK(first.WaitForExit() == 0u);
  CHECK(second.WaitForExit() == 0u);
}

// Stops the host, which saves its cache as it does so.
void SaveAndStop(const SampleProgram& host) {
  LetCacheHostsSave({&host});
  CHECK(host.WaitForExit() == 0u);
}

std::wstring CachePath() { return MakeSuitePath(L"netmon\\perfcld.dat"); }

// The image paths of the saved verdicts.
std::set<std::wstring> SavedPrograms() {
  const auto file = ReadWholeFile(CachePath(), 1 << 24);
  REQUIRE(file);
  const CacheFileContent content = DecodeCacheFile(*file);
  std::set<std::wstring> programs;
  for (const VerdictCacheEntry& entry : content.entries) {
    if (content.descriptions.contains(entry.key)) programs.insert(FileNameOf(entry.imagePath));
  }
  return programs;
}

std::wstring SoftIdPath() { return MakeSuitePath(L"netmon\\perfcld.sid"); }

std::optional<DWORD> StoredPurgeVersion() {
  return RegistryKey::Open(HKEY_LOCAL_MACHINE, kNetmonKey).ReadDword(L"scfgversion");
}

// A verdict for the program at `path` that an earlier host stored an hour ago, numbered for its
// key.
VerdictCacheEntry VerdictFor(const std::wstring& path, int number) {
  constexpr std::int64_t kHour = 3600;
  return {.pattern = ToLower(path),
          .key = Format(L"%032d", number),
          .imagePath = ToLower(path),
          .baseTime = UnixTime() - kHour};
}

VerdictCacheEntry OldVerdict(int number) {
  return VerdictFor(Format(L"c:\\old\\program%d.exe", number), number);
}

// As another process of the suite, or an earlier host, leaves the cache file. Each verdict names
// its program by the file name.
void LayCacheFile(const std::vector<VerdictCacheEntry>& entries) {
  CacheFileContent content{UnixTime(), entries};
  for (const VerdictCacheEntry& entry : entries) {
    content.descriptions.emplace(
        entry.key, L"<reply><js name='" + FileNameOf(entry.imagePath) + L"' adv='3'/></reply>");
  }
  REQUIRE(EnsureFolder(FolderOf(CachePath())));
  REQUIRE(WriteBufferToFile(CachePath(), EncodeCacheFile(content)));
}

// Verdicts of programs that no longer run, in c:\old\, each with a software id. Gives their names.
std::set<std::wstring> StoreOldVerdicts(int count) {
  std::vector<VerdictCacheEntry> entries;
  SoftIdMap softIds;
  std::set<std::wstring> programs;
  for (int i = 1; i <= count; ++i) {
    entries.push_back(OldVerdict(i));
    softIds.emplace(i, entries.back().key);
    programs.insert(FileNameOf(entries.back().imagePath));
  }
  LayCacheFile(entries);
  REQUIRE(WriteBufferToFile(SoftIdPath(), EncodeSoftIdFile(softIds)));
  return programs;
}

// In place before the host starts.
struct OldVerdicts {
  const std::set<std::wstring> programs = StoreOldVerdicts(3);
};

struct PurgeFixture : OldVerdicts, CloudFixture {};

// As a process of the suite that has the file open to itself.
UniqueHandle HoldExclusively(const std::wstring& path) {
  UniqueHandle file{CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
  REQUIRE(file);
  return file;
}

// With nobody to ask, so that the verdicts can only have come from the file: the name that each
// program is listed with.
std::map<std::wstring, std::wstring> NamesFromFile(
    std::initializer_list<const SampleProgram*> programs) {
  const MissingSibling queryLibrary{kQueryLibrary};
  ListingHost host;
  const auto lists = host.Scan();
  std::map<std::wstring, std::wstring> names;
  for (const SampleProgram* program : programs) {
    const std::wstring name = FileNameOf(program->Path());
    names.emplace(name, Program(lists, name).description);
  }
  return names;
}

void CheckCacheRates(const SampleProgram& program) {
  CHECK(NamesFromFile({&program}).begin()->second == L"Toolbar");
}

// A host with such a query library still gets its answers, closes nothing and stops.
void CheckHostIsUnharmed(ListingHost& host, const SampleProgram& program) {
  CHECK(host.Scan()->programCount == 0);
  CHECK(SpeedUp(host).empty());
  host.TerminateZipto();
  // Had the wait for the window thread run out, its window would still be there.
  CHECK_FALSE(FindWindowExW(HWND_MESSAGE, nullptr, kManagerWindowClass, nullptr));
  CHECK(program.IsRunning());
}

TEST_CASE("from an empty cache, one click closes just what the cloud and the user agree on") {
  const SampleProgram toolbar{L"toolbar.exe"};
  const SampleProgram player{L"player.exe"};
  const SampleProgram unknown{L"unknown.exe"};
  const SampleProgram chat{L"Chat.exe"};
  const SampleService updater{L"Updater"};
  const SampleService backup{L"Backup"};
  Rate(L"toolbar.exe", R"(name="Toolbar" adv="3")");
  Rate(L"player.exe", R"(name="Player" adv="2")");
  Rate(L"chat.exe", R"(name="Chat" adv="3")");
  Rate(L"Updater", R"(name="Updater" adv="3")");
  Rate(L"Backup", R"(name="Backup" adv="3")");
  WriteTextFile(MakeSuitePath(L"netmon\\useroptm2.ini"),
                "[CHAT.exe]\r\ncheck=0\r\n[backup]\r\ncheck=0\r\n[toolbar.exe]\r\ncheck=1\r\n");

  ListingHost host;
  const auto lists = host.ScanUntil(5);
  CHECK(lists->fromScan);
  CHECK(lists->programCount == 3);
  const ProcDataRecord& record = Program(lists, L"toolbar.exe");
  CHECK(record.pid == toolbar.Pid());
  CHECK(record.path == toolbar.Path());
  CHECK(record.description == std::wstring{L"Toolbar"});
  CHECK(record.reason == Reason::kAdvised);
  CHECK(record.checked);
  CHECK_FALSE(record.extension);

  // The dry run counts what is selected, which is more than one click closes.
  const SimulationResult simulated = Simulate(host);
  CHECK(simulated.programCount == 2);
  CHECK(simulated.serviceCount == 1);
  CHECK(toolbar.IsRunning());

  CHECK(SpeedUp(host) == std::set<std::wstring>{L"toolbar.exe", L"Updater"});
  CHECK(toolbar.WaitForExit());
  CHECK(updater.WaitForExit());
  CHECK(player.IsRunning());
  CHECK(unknown.IsRunning());
  CHECK(chat.IsRunning());
  CHECK(backup.IsRunning());
}

// Two programs that one click closes, and the file of the user's checks, which each case writes.
struct TwoToClose {
  TwoToClose() {
    Rate(L"chat.exe", R"(name="Chat" adv="3")");
    Rate(L"player.exe", R"(name="Player" adv="3")");
  }

  const SampleProgram chat{L"chat.exe"};
  const SampleProgram player{L"player.exe"};
  const std::wstring checksPath = MakeSuitePath(L"netmon\\useroptm2.ini");
};

TEST_CASE_FIXTURE(
    TwoToClose,
    "while another process holds the user's checks, one click keeps to those read before") {
  WriteTextFile(checksPath, "[chat.exe]\r\ncheck=0\r\n[player.exe]\r\ncheck=0\r\n");

  ListingHost host;
  host.ScanUntil(2);
  CHECK(Simulate(host).programCount == 0);
  // The host writes the user's checks as it asks for this run, so they are read again after it.
  CHECK(SpeedUp(host, host.DoOptm).empty());
  WriteTextFile(checksPath, "[chat.exe]\r\ncheck=0\r\n");
  {
    const SampleProgram holder{L"holder.exe",
                               {sample::kNoWindow, sample::kHoldFileAlone + checksPath}};
    CHECK(Simulate(host).programCount == 0);
    CHECK(SpeedUp(host).empty());
  }
  CHECK(SpeedUp(host) == std::set<std::wstring>{L"player.exe"});
  CHECK(player.WaitForExit());
  CHECK(chat.IsRunning());
}

TEST_CASE_FIXTURE(TwoToClose,
                  "until the user's checks have been read once, one click closes no program") {
  const std::string checks = "[chat.exe]\r\ncheck=0\r\n";
  WriteTextFile(checksPath, checks + std::string(4 << 20, ';'));

  ListingHost host;
  host.ScanUntil(2);
  CHECK_MESSAGE(Simulate(host).programCount == 0, "the file is over its limit");
  CHECK(SpeedUp(host).empty());
  WriteTextFile(checksPath, checks);
  {
    const SampleProgram holder{L"holder.exe",
                               {sample::kNoWindow, sample::kHoldFileAlone + checksPath}};
    CHECK(SpeedUp(host).empty());
  }
  CHECK(SpeedUp(host) == std::set<std::wstring>{L"player.exe"});
  CHECK(player.WaitForExit());
  CHECK(chat.IsRunning());
}

TEST_CASE("the lists speak for groups, and their items and groups can be asked for") {
  const SampleProgram front{L"front.exe"};
  const SampleProgram helper{L"helper.exe"};
  const SampleProgram apart{L"apart.exe"};
  const SampleProgram inbox{L"inbox.exe"};
  const SampleService updater{L"Updater"};
  Rate(L"front.exe", R"(name="Front" groupname="Office" groupsort="10" adv="1")");
  Rate(L"helper.exe", R"(name="Helper" groupname="Office" groupsort="250" adv="1")");
  Rate(L"apart.exe", R"(name="Apart" groupname="Office" groupsort="250" groupselfshow="1")");
  Rate(L"inbox.exe", R"(name="Inbox" adv="2" win10soft="1")");
  Rate(L"Updater", R"(name="Updater" groupname="Leftover" groupsort="300" hide15min="1")");

  ListingHost host;
  CHECK_FALSE(host.GetOptmProcess(front.Pid()));
  const ListingHost::Lists none = host.Scan(0);
  CHECK((!none->programs && !none->services && none->programCount + none->serviceCount == 0));

  const auto win10Soft = [&] { return ListingHost::Lists{host.GetWin10Soft(), host.FreeAllData}; };
  const DWORD setAside = IsWin10() ? 1 : 0;
  REQUIRE(WaitUntil([&] { return host.Scan() && win10Soft()->programCount == setAside; }));
  const auto lists = host.ScanUntil(5 - setAside);
  CHECK(lists->programCount == 4 - setAside);
  CHECK(Program(setAside ? win10Soft() : host.Scan(), L"inbox.exe").pid == inbox.Pid());

  REQUIRE(Program(lists, L"helper.exe").extension);
  CHECK(Program(lists, L"helper.exe").extension->groupName == std::wstring{L"Office"});
  CHECK_FALSE(Program(lists, L"helper.exe").checked);
  CHECK_FALSE(Program(lists, L"apart.exe").extension);
  CHECK(Program(lists, L"apart.exe").checked);
  // Rated 1, but all that is left of its product.
  CHECK(lists->services[0].checked);
  CHECK(lists->services[0].reason == Reason::kAdvised);

  GroupInfoBlock info{};
  info.size = 1;
  CHECK_FALSE(host.QueryGroupInfo(L"Nobody", &info));
  REQUIRE(host.QueryGroupInfo(L"Office", &info));
  CHECK(info.size == 1);
  CHECK_FALSE(info.highSort);
  CHECK(info.path == front.Path());

  IGroupInfo* const group = host.GetGroupInterface(L"Leftover");
  IOptmItem* const service = host.GetOptmService(L"UPDATER");
  REQUIRE((group && service));
  CHECK(service->GetId() == updater.Pid());

  // Handed over, but still running: it is hidden all the same.
  REQUIRE(host.AddServiceData(lists->services, 1));
  CHECK(host.Scan()->serviceCount == 0);

  host.UnregistInfoWnd();
  CHECK(WaitUntil([&] {
    IOptmItem* const item = host.GetOptmProcess(front.Pid());
    if (item) item->Release();
    return !item;
  }));
  host.Sync();
  CHECK_FALSE(host.GetGroupInterface(L"Leftover"));
  CHECK(group->IsHighSortGroup());
  CHECK(service->GetName() == updater.Name());
  group->Release();
  service->Release();
}

TEST_CASE("two hosts that save at once leave a cache from which a third takes its verdicts") {
  const SampleProgram toolbar{L"toolbar.exe"};
  Rate(L"toolbar.exe", R"(name="Toolbar" adv="3")");
  SaveAtOnce(toolbar, toolbar);
  CheckCacheRates(toolbar);
}

TEST_CASE("a host that saves after another keeps the verdicts that the other learned") {
  const SampleProgram toolbar{L"toolbar.exe"};
  Rate(L"toolbar.exe", R"(name="Toolbar" adv="3")");
  const SampleProgram earlier{kCacheHost, {toolbar.Path()}};

  const SampleProgram player{L"player.exe"};
  Rate(L"player.exe", R"(name="Player" adv="2")");
  const SampleProgram later{kCacheHost, {player.Path()}};
  // So that the earlier host cannot learn it at a scan of its own.
  REQUIRE(DeleteFileW(MakeSuitePath(L"deepscan\\verdicts\\player.exe.xml").c_str()));
  SaveAndStop(later);
  CHECK(SavedPrograms() == std::set<std::wstring>{L"toolbar.exe", L"player.exe"});

  SaveAndStop(earlier);
  CHECK(SavedPrograms() == std::set<std::wstring>{L"toolbar.exe", L"player.exe"});
}

TEST_CASE("a cache file that another process holds while a host starts loses no verdict") {
  std::set<std::wstring> programs = StoreOldVerdicts(6);
  const std::string written = ReadTextFile(CachePath());

  const SampleProgram player{L"player.exe"};
  Rate(L"player.exe", R"(name="Player" adv="2")");
  {
    // Held until the host stops: its save leaves the file alone.
    const UniqueHandle held = HoldExclusively(CachePath());
    const SampleProgram host{kCacheHost, {player.Path()}};
    SaveAndStop(host);
  }
  CHECK(ReadTextFile(CachePath()) == written);

  std::optional<UniqueHandle> held{HoldExclusively(CachePath())};
  const SampleProgram host{kCacheHost, {player.Path()}};
  held.reset();
  SaveAndStop(host);
  programs.insert(L"player.exe");
  CHECK(SavedPrograms() == programs);
}

TEST_CASE("a cache file that another process holds for a moment at the stop gets the verdicts") {
  std::set<std::wstring> programs = StoreOldVerdicts(6);
  const SampleProgram player{L"player.exe"};
  Rate(L"player.exe", R"(name="Player" adv="2")");
  const SampleProgram host{kCacheHost, {player.Path(), kAwaitHeldCacheFile}};
  const UniqueHandle metHold{
      OpenEventW(SYNCHRONIZE, FALSE, CacheFileHeldEventName(host.Pid()).c_str())};
  const UniqueHandle letGo{
      OpenEventW(EVENT_MODIFY_STATE, FALSE, CacheFileFreedEventName(host.Pid()).c_str())};
  REQUIRE((metHold && letGo));
  {
    // The host saves only as it stops, so no later save would bring the verdict.
    const UniqueHandle held = HoldExclusively(CachePath());
    LetCacheHostsSave({&host});
    REQUIRE(WaitFor(metHold.Get(), kPatience));
  }
  // The library learns that its open failed only now, and tries again after its pause.
  REQUIRE(SetEvent(letGo.Get()));
  CHECK(host.WaitForExit() == 0u);
  programs.insert(L"player.exe");
  CHECK(SavedPrograms() == programs);
}

TEST_CASE("a stop during another program's flood of posts saves first, for a later host") {
  const SampleProgram toolbar{L"toolbar.exe"};
  Rate(L"toolbar.exe", R"(name="Toolbar" adv="3")");
  const SampleProgram host{kCacheHost, {toolbar.Path()}};
  const StrangerFlood flood{host.Pid()};
  Pause(kFloodBeforeStop);

  SaveAndStop(host);
  const std::optional<DWORD> thousandsOfPosts = flood.ThousandsOfPosts();
  REQUIRE(thousandsOfPosts);
  MESSAGE("posts in the flood: ", *thousandsOfPosts, " thousand");
  CHECK(SavedPrograms() == std::set<std::wstring>{L"toolbar.exe"});
  CheckCacheRates(toolbar);
}

TEST_CASE_FIXTURE(PurgeFixture, "verdicts that the cloud purges stay gone for later hosts") {
  REQUIRE(SavedPrograms() == programs);
  Configure(R"({"jscache": {"@self": {"version": 7, "value": "*\\old\\*"}}})");
  host.TerminateZipto();
  CHECK(SavedPrograms().empty());
  CHECK(FileSize(SoftIdPath()) == 0u);

  const SampleProgram toolbar{L"toolbar.exe"};
  Rate(L"toolbar.exe", R"(name="Toolbar" adv="3")");
  SaveAndStop(SampleProgram{kCacheHost, {toolbar.Path()}});
  CHECK(SavedPrograms() == std::set<std::wstring>{L"toolbar.exe"});
}

TEST_CASE_FIXTURE(PurgeFixture, "verdicts that a host purges stay gone though another held them") {
  // This host, which runs on, has the old verdicts. A host of a moment gets the purge first.
  const std::string purge = R"({"jscache": {"@self": {"version": 7, "value": "*\\old\\*"}}})";
  server.ServeConfig(purge);
  {
    const SampleProgram purger{kCacheHost, {L"c:\\old\\program1.exe"}};
    ClockShift{purger.Pid()}.Advance(kDeferredStartDelay);
    SendMessageW(FindManagerWindowOf(purger.Pid()), WM_TIMER,
                 static_cast<WPARAM>(TimerId::kDeferredStart), 0);
    REQUIRE(WaitUntil([] { return StoredPurgeVersion() == 7u; }));
    SaveAndStop(purger);
  }
  REQUIRE(SavedPrograms().empty());

  // Learned after the purge, for a path that it covers.
  clock.Advance(1h);
  Rate(L"late.exe", R"(name="Late" adv="3")");
  const SampleProgram late{L"C:\\old\\late.exe"};
  host.ScanUntil(1);
  Configure(purge);
  host.TerminateZipto();
  CHECK(SavedPrograms() == std::set<std::wstring>{L"late.exe"});
}

TEST_CASE("a host that dies in the middle of a save leaves the earlier cache as it was") {
  const SampleProgram toolbar{L"toolbar.exe"};
  Rate(L"toolbar.exe", R"(name="Toolbar" adv="3")");
  const auto saveBy = [&](const wchar_t* manner) {
    const SampleProgram writer{kCacheHost, {toolbar.Path(), manner}};
    LetCacheHostsSave({&writer});
    return writer.WaitForExit();
  };
  const std::wstring cachePath = CachePath();
  REQUIRE(saveBy(L"") == 0u);
  const std::string saved = ReadTextFile(cachePath);

  REQUIRE(saveBy(L"--die-while-saving") == 77u);
  CHECK(ReadTextFile(cachePath) == saved);
  CheckCacheRates(toolbar);
}

TEST_CASE("over 5000 verdicts of one kind, hosts still learn new programs and keep them") {
  std::vector<VerdictCacheEntry> old;
  for (int i = 1; i <= 6000; ++i) old.push_back(OldVerdict(i));
  LayCacheFile(old);
  const SampleProgram toolbar{L"toolbar.exe"};
  const SampleProgram player{L"player.exe"};
  Rate(L"toolbar.exe", R"(name="Toolbar" adv="3")");
  Rate(L"player.exe", R"(name="Player" adv="3")");
  SaveAtOnce(toolbar, player);
  CHECK((NamesFromFile({&toolbar, &player}) ==
         std::map<std::wstring, std::wstring>{{L"toolbar.exe", L"Toolbar"},
                                              {L"player.exe", L"Player"}}));
}

TEST_CASE("over 8000 verdicts, the save keeps what the hosts learned since they loaded them") {
  // No map is full: image paths and parts of them. No lookup has used any.
  std::vector<VerdictCacheEntry> old;
  for (int i = 1; i <= 9800; ++i) {
    VerdictCacheEntry& entry = old.emplace_back(OldVerdict(i));
    if (i % 2 == 0) {
      entry.subKind = MatchSubKind::kContained;
      entry.pattern = Format(L"\\old\\part%d.exe", i);
    }
  }
  LayCacheFile(old);
  const SampleProgram toolbar{L"toolbar.exe"};
  const SampleProgram player{L"player.exe"};
  Rate(L"player.exe", R"(name="Player" adv="2")");
  const SampleProgram other{kCacheHost, {player.Path()}};
  // So that this host cannot learn it at a scan of its own.
  REQUIRE(DeleteFileW(MakeSuitePath(L"deepscan\\verdicts\\player.exe.xml").c_str()));

  // The lists take a program's rule without a lookup that would count for the trim.
  Rate(L"toolbar.exe", R"(name="Toolbar" adv="3")");
  ListingHost host;
  REQUIRE(WaitUntil([&] { return host.Scan()->programCount == 1; }));
  host.TerminateZipto();
  CHECK(SavedPrograms() == std::set<std::wstring>{L"toolbar.exe"});
  SaveAndStop(other);
  CHECK(SavedPrograms() == std::set<std::wstring>{L"toolbar.exe", L"player.exe"});
}

TEST_CASE("over 8000 used verdicts, the tray keeps what a host learned before the tray's save") {
  std::vector<VerdictCacheEntry> used;
  for (int i = 1; i <= 9800; ++i) {
    VerdictCacheEntry& entry = used.emplace_back(OldVerdict(i));
    entry.queryCount = 1;
    if (i % 2 == 0) {
      entry.subKind = MatchSubKind::kContained;
      entry.pattern = Format(L"\\old\\part%d.exe", i);
    }
  }
  LayCacheFile(used);
  // The lists take a program's rule without a lookup that would count for the trim.
  const SampleProgram player{L"player.exe"};
  Rate(L"player.exe", R"(name="Player" adv="2")");
  ListingHost host;
  REQUIRE(WaitUntil([&] { return host.Scan()->programCount == 1; }));
  REQUIRE(DeleteFileW(MakeSuitePath(L"deepscan\\verdicts\\player.exe.xml").c_str()));

  // A host that bears the tray's name saves on its minute tick, half an hour after its start.
  const SampleProgram toolbar{L"toolbar.exe"};
  Rate(L"toolbar.exe", R"(name="Toolbar" adv="3")");
  constexpr wchar_t kTrayHost[] = L"C:\\Samples\\Razozada.exe";
  REQUIRE(CopyFileW(kCacheHost, kTrayHost, FALSE));
  const SampleProgram tray{kTrayHost, {toolbar.Path()}};
  const ClockShift trayClock{tray.Pid()};
  trayClock.Advance(31min);
  trayClock.PassSeconds(FindManagerWindowOf(tray.Pid()), 60);
  CHECK(SavedPrograms().contains(L"toolbar.exe"));
  CHECK_FALSE(SavedPrograms().contains(L"player.exe"));

  // The first host saves at its stop what it learned before the tray's save.
  host.TerminateZipto();
  REQUIRE(SavedPrograms().contains(L"player.exe"));
  SaveAndStop(tray);
  const std::set<std::wstring> saved = SavedPrograms();
  CHECK((saved.contains(L"toolbar.exe") && saved.contains(L"player.exe")));
}

TEST_CASE("a save that finds nothing worth keeping leaves the verdicts that the file holds") {
  const SampleProgram toolbar{L"toolbar.exe"};
  std::optional<MissingSibling> queryLibrary{std::in_place, kQueryLibrary};
  // Stale by their own query limit, as after the cloud's expiry while the machine was offline.
  const auto layStale = [&](int firstNumber) {
    std::vector<VerdictCacheEntry> stale;
    for (int number = firstNumber; number < firstNumber + 9000; ++number) {
      const bool isLast = number + 1 == firstNumber + 9000;
      VerdictCacheEntry& entry =
          stale.emplace_back(isLast ? VerdictFor(toolbar.Path(), number) : OldVerdict(number));
      entry.privateLimits.queries = 1;
      entry.queryCount = 2;
    }
    LayCacheFile(stale);
    return ReadTextFile(CachePath());
  };
  layStale(1);
  const SampleProgram first{kCacheHost, {toolbar.Path()}};
  // Meanwhile another process lays a file of its own: with the first, far more than a trim keeps.
  const std::string laid = layStale(10'001);
  SaveAndStop(first);
  CHECK(ReadTextFile(CachePath()) == laid);

  // One that only loads and stops keeps what it loaded.
  SaveAndStop(SampleProgram{kCacheHost, {toolbar.Path()}});
  CHECK(SavedPrograms().size() > 1000);
  queryLibrary.reset();
  CHECK(NamesFromFile({&toolbar}).at(L"toolbar.exe") == L"toolbar.exe");
}

TEST_CASE("a verdict dated after now is asked again, and the cloud's answer takes its place") {
  constexpr std::int64_t kFiftyYears = 50 * 365 * 86'400;
  const SampleProgram toolbar{L"toolbar.exe"};
  VerdictCacheEntry ahead = VerdictFor(toolbar.Path(), 1);
  ahead.baseTime += kFiftyYears;
  LayCacheFile({ahead});
  Rate(L"toolbar.exe", R"(name="Toolbar" adv="3")");

  ListingHost host;
  CHECK(WaitUntil([&] {
    return Program(host.Scan(), L"toolbar.exe").description == std::wstring{L"Toolbar"};
  }));
  host.TerminateZipto();
  const CacheFileContent saved = DecodeCacheFile(ReadWholeFile(CachePath(), 1 << 24).value());
  REQUIRE(saved.entries.size() == 1);
  CHECK(saved.entries[0].baseTime <= UnixTime());
  CHECK(saved.descriptions.at(saved.entries[0].key).find(L"\"Toolbar\"") != std::wstring::npos);
}

TEST_CASE("a missing query library does not harm the host") {
  const SampleProgram toolbar{L"toolbar.exe"};
  const MissingSibling queryLibrary{kQueryLibrary};
  ListingHost host;
  CheckHostIsUnharmed(host, toolbar);
}

TEST_CASE("a query library that faults does not harm the host") {
  const SampleProgram toolbar{L"toolbar.exe"};
  const MissingSibling queryLibrary{kQueryLibrary};
  REQUIRE(CopyFileW(sample::kFaultingQueryLibrary, queryLibrary.Path().c_str(), TRUE));
  ListingHost host;
  CheckHostIsUnharmed(host, toolbar);
}

TEST_CASE("a query library that blocks holds up neither the host's requests nor the stop") {
  const SampleProgram toolbar{L"toolbar.exe"};
  const MissingSibling queryLibrary{kQueryLibrary};
  REQUIRE(CopyFileW(sample::kBlockingQueryLibrary, queryLibrary.Path().c_str(), TRUE));
  const UniqueHandle queryBlocks{sample::OpenQueryBlocksEvent()};
  ListingHost host;
  REQUIRE(WaitFor(queryBlocks.Get(), kPatience));
  CheckHostIsUnharmed(host, toolbar);
}

}  // namespace
}  // namespace kelozipto::test
