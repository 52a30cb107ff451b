#include "monitor/resource_alarm.h"

#include <windows.h>

#include <shlobj.h>

#include <doctest/doctest.h>

#include "base/numbers.h"
#include "base/paths.h"
#include "base/writer_mutex.h"
#include "load_doubles.h"
#include "support/held_mutex.h"
#include "support/test_clock.h"
#include "support/text_files.h"
#include "support/wait_ledger.h"

namespace kelozipto {
namespace {

using enum EpisodeKind;
using Records = std::vector<PerfHistoryRecord>;
using namespace std::string_literals;

const std::wstring kRoot = L"C:\\Alarms";
const std::wstring kCentre = kRoot + L"\\netmon\\KeloPerfCenter.exe";
const std::wstring kHistoryFile = kRoot + L"\\netmon\\pfc_proc.dat";

Records Parse(std::string_view file) { return ParsePerfHistory(AsBytes(file)); }
Records Stored() { return Parse(test::ReadTextFile(kHistoryFile)); }

TEST_CASE("the history file has its layout, and is read up to its first damage") {
  const PerfHistoryRecord cpu{kHighCpu, 90, 0, 0x0102, 0, L""};
  const PerfHistoryRecord memory{kHighMemory, 85, 70, 0x0304, 0x1'0000'0005, L"\u00E9"};
  const std::string first =
      "FREP"
      "\0\2\0\0"
      "\0\0\0\0"
      "\x5A\0\0\0"
      "\0\0\0\0"
      "\2\1\0\0\0\0\0\0"s;
  const std::string second =
      "\1\2\0\0"
      "\3\0\0\0"
      "\x55\0\0\0"
      "\x46\0\0\0"
      "\4\3\0\0\0\0\0\0"
      "\5\0\0\0\1\0\0\0"
      "\xC3\xA9\0"s;
  CHECK(AsText(SerialisePerfHistory(Records{memory, cpu})) == first + second);
  CHECK((Parse(first + second) == Records{cpu, memory}));

  for (std::size_t length = 0; length < second.size(); ++length) {
    CHECK(Parse(first + second.substr(0, length)).size() == 1);
  }
  const auto damaged = [&](std::size_t offset, char byte) {
    std::string record = second;
    record[offset] = byte;
    return Parse(first + record + second);
  };
  CHECK(damaged(0, 2).size() == 1);       // An unknown kind.
  CHECK(damaged(7, '\xFF').size() == 1);  // A text of four gigabytes.
  CHECK(damaged(second.size() - 1, '!').at(1).path == L"\u00E9!");
  CHECK(Parse("PERF" + second).empty());
}

struct HistoryFile {
  HistoryFile() {
    test::WriteTextFile(kCentre, "");
    DeleteFileW(kHistoryFile.c_str());
    // A minute past a local midnight.
    constexpr std::int64_t kDay = 24 * 60 * 60;
    clock.SetUnixTime(UnixTime() - FileTimeToSeconds(LocalFileTime()) % kDay + 60);
  }

  static PerfHistoryRecord Numbered(DWORD number) {
    return {kHighCpu, number, 0, LocalFileTime(), 0, L""};
  }

  static std::vector<DWORD> StoredNumbers() {
    std::vector<DWORD> numbers;
    for (const auto& record : Stored()) numbers.push_back(record.systemFigure);
    return numbers;
  }

  // As after a restart.
  static CPerfHistory Loaded() {
    CPerfHistory history;
    history.Load(kHistoryFile);
    return history;
  }

  TestClock clock;
};

TEST_CASE_FIXTURE(HistoryFile, "ten episodes of each kind a day are kept for six more days") {
  Loaded().AddCpuRecord(Numbered(100));
  clock.Advance(24h);
  Loaded().AddMemRecord(Numbered(200));
  for (DWORD number = 1; number <= 11; ++number) Loaded().AddCpuRecord(Numbered(number));
  CHECK(StoredNumbers() == std::vector<DWORD>{100, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 200});

  CPerfHistory running = Loaded();
  clock.Advance(6 * 24h + 23h);
  running.AddMemRecord(Numbered(201));
  CHECK(StoredNumbers() == std::vector<DWORD>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 200, 201});
  clock.Advance(1h);
  running.AddMemRecord(Numbered(202));
  CHECK(StoredNumbers() == std::vector<DWORD>{201, 202});
}

TEST_CASE_FIXTURE(HistoryFile, "a long path survives a restart, and a record a failed save") {
  PerfHistoryRecord wide = Numbered(1);
  wide.path.assign(259, L'\u4E2D');
  Loaded().AddCpuRecord(wide);

  CPerfHistory history = Loaded();
  {
    const UniqueHandle reader{CreateFileW(kHistoryFile.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                          nullptr, OPEN_EXISTING, 0, nullptr)};
    history.AddCpuRecord(Numbered(2));
  }
  CHECK((Stored() == Records{wide}));
  history.AddCpuRecord(Numbered(3));
  CHECK(StoredNumbers() == std::vector<DWORD>{1, 2, 3});
}

TEST_CASE_FIXTURE(HistoryFile, "histories that share the file keep each other's newest records") {
  const auto later = [&](DWORD number) {
    clock.Advance(1s);
    return Numbered(number);
  };
  CPerfHistory first = Loaded();
  CPerfHistory second = Loaded();
  first.AddCpuRecord(later(1));
  second.AddMemRecord(later(2));
  first.AddCpuRecord(later(3));
  CHECK(StoredNumbers() == std::vector<DWORD>{1, 3, 2});

  // Ten a day of each kind, whoever added them.
  for (DWORD number = 4; number <= 12; ++number) second.AddCpuRecord(later(number));
  CHECK(StoredNumbers() == std::vector<DWORD>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 2});
  first.AddMemRecord(later(13));
  CHECK(StoredNumbers() == std::vector<DWORD>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 2, 13});
}

TEST_CASE_FIXTURE(HistoryFile, "a file that is busy is neither replaced nor lost") {
  Loaded().AddCpuRecord(Numbered(1));
  const std::string written = test::ReadTextFile(kHistoryFile);
  std::optional<UniqueHandle> held{
      CreateFileW(kHistoryFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
  REQUIRE(*held);

  CPerfHistory history = Loaded();
  history.AddCpuRecord(Numbered(2));
  held.reset();
  CHECK(test::ReadTextFile(kHistoryFile) == written);
  history.AddCpuRecord(Numbered(3));
  CHECK(StoredNumbers() == std::vector<DWORD>{1, 2, 3});

  // Whereas one that is damaged is replaced.
  test::WriteTextFile(kHistoryFile, "PERF");
  history.AddCpuRecord(Numbered(4));
  CHECK(StoredNumbers() == std::vector<DWORD>{1, 2, 3, 4});
}

TEST_CASE_FIXTURE(HistoryFile, "a save never waits for another process, and the stop saves") {
  CPerfHistory history = Loaded();
  test::WaitLedger waits;
  {
    const test::HeldMutex other{L"KeloxAlarmHistoryMutex"};
    history.AddCpuRecord(Numbered(1));
    CHECK(Stored().empty());
    history.RetrySave();
    clock.Advance(1min);
    history.RetrySave();
    CHECK(Stored().empty());
    CHECK(waits.Total() == 0ms);
  }
  history.RetrySave();
  CHECK_MESSAGE(Stored().empty(), "a minute has not passed since the last try");
  clock.Advance(1min);
  history.RetrySave();
  CHECK(StoredNumbers() == std::vector<DWORD>{1});

  const test::HeldMutex other{L"KeloxAlarmHistoryMutex"};
  history.AddCpuRecord(Numbered(2));
  CHECK(waits.Total() == 0ms);
  // The last save waits as long as any writer, then goes on without the mutex.
  history.SaveBeforeStop();
  CHECK(waits.Limits() == std::vector<Milliseconds>{kWriterMutexWait});
  CHECK(StoredNumbers() == std::vector<DWORD>{1, 2});
}

struct AlarmedMachine : HistoryFile {
  AlarmedMachine() { alarm.Init(kRoot); }

  CpuTimes NextTimes() {
    times.total += 100 * unitsPerPercent;
    times.idle += (100 - systemPercent) * unitsPerPercent;
    return times;
  }

  void CpuSeconds(int count, DWORD load) {
    for (int i = 0; i < count; ++i) {
      alarm.CheckCpu(load);
      clock.Advance(1s);
    }
  }

  void NextMemoryCheck(DWORD load) {
    clock.Advance(600'001ms);
    alarm.CheckMemory(load);
  }

  CpuTimes times;
  std::uint64_t unitsPerPercent = 100;  // So few that any work at all fills the capture.
  DWORD systemPercent = 90;
  std::map<DWORD, std::uint64_t> workingSets;
  test::ListedProcesses table;
  CResourceAlarm alarm{
      table,
      {.cpuTimes = [this] { return NextTimes(); },
       .memoryLoad = [this] { return MemoryLoad{.percent = systemPercent}; },
       .workingSet = [this](DWORD pid) { return workingSets[pid]; },
       .isSignedByMaker = [](const std::wstring& path) { return path.ends_with(L"signed.exe"); }}};
};

TEST_CASE_FIXTURE(AlarmedMachine,
                  "more than ten seconds of high CPU make an episode every ten minutes") {
  CpuSeconds(11, 80);
  CpuSeconds(1, 79);
  CpuSeconds(12, 80);
  CHECK(Stored().empty());
  CpuSeconds(1, 80);
  CHECK(StoredNumbers() == std::vector<DWORD>{90});

  systemPercent = 20;
  CpuSeconds(600, 80);
  CHECK(Stored().size() == 1);
  CpuSeconds(1, 80);
  CHECK(StoredNumbers() == std::vector<DWORD>{90, 20});

  systemPercent = 19;
  CpuSeconds(700, 80);
  CHECK(Stored().size() == 2);
}

TEST_CASE_FIXTURE(AlarmedMachine, "a CPU episode names the busiest program if its share matters") {
  const test::SampleProgram busy{L"busy.exe", {sample::kNoWindow, sample::kBurnCpu}};
  table.Add(busy);
  table.paths[0x7FFF'0000] = L"C:\\gone.exe";
  const auto capture = [&] {
    clock.Advance(11min);
    CpuSeconds(1, 0);
    CpuSeconds(12, 85);
    test::AwaitCpuUse(busy, 10ms);
    CpuSeconds(1, 0);
    return Stored().at(Stored().size() - 1);
  };

  const PerfHistoryRecord dominant = capture();
  CHECK(dominant.path == busy.Path());
  CHECK(dominant.processFigure == 90);

  unitsPerPercent = 100 * kFileTimeUnitsPerSecond;
  const PerfHistoryRecord slight = capture();
  CHECK(slight.path == L"");
  CHECK(slight.processFigure == 0);
}

TEST_CASE_FIXTURE(AlarmedMachine,
                  "a memory episode names the largest program unless it is the suite's") {
  const struct {
    std::wstring path;
    std::uint64_t mib;
    DWORD score;
  } cases[] = {
      {L"C:\\Other\\big.exe", 1200, 70},
      {L"C:\\Other\\big.exe", 2000, 98},
      {L"C:\\Other\\big.exe", 800, 0},
      {L"C:\\Other\\signed.exe", 1200, 0},
      {L"c:\\ALARMS\\big.exe", 1200, 0},
      {kRoot + L"Clock\\big.exe", 1200, 70},
      {SpecialFolder(CSIDL_APPDATA) + L"\\Zodazuvo\\big.exe", 1200, 0},
  };
  table.paths[1] = kCentre;
  workingSets[1] = kMiB;
  alarm.CheckMemory(90);
  clock.Advance(10min);
  alarm.CheckMemory(90);
  NextMemoryCheck(79);
  CHECK(Stored().empty());

  for (const auto& c : cases) {
    CAPTURE(c.path);
    test::WriteTextFile(c.path, "");
    table.paths[2] = c.path;
    workingSets[2] = c.mib * kMiB;
    NextMemoryCheck(80);

    PerfHistoryRecord expected{kHighMemory, 90, c.score, LocalFileTime(), c.mib * kMiB, c.path};
    if (c.score == 0) expected = {kHighMemory, 90, 0, LocalFileTime(), 0, L""};
    CHECK((Stored().at(&c - cases) == expected));
  }
}

TEST_CASE_FIXTURE(AlarmedMachine, "nothing is recorded without the performance centre") {
  DeleteFileW(kCentre.c_str());
  alarm.Init(kRoot);
  CpuSeconds(20, 100);
  alarm.CheckMemory(100);
  NextMemoryCheck(100);
  CHECK(Stored().empty());
}

TEST_CASE("the system's own probes see a real program") {
  const test::SampleProgram big{L"big.exe", {sample::kNoWindow, test::HoldingMib(32)}};
  const AlarmProbes probes;
  CHECK(probes.workingSet(big.Pid()) >= 32 * kMiB);
  CHECK_FALSE(probes.isSignedByMaker(big.Path()));
  CHECK_FALSE(probes.isSignedByMaker(L"C:\\missing.exe"));
}

}  // namespace
}  // namespace kelozipto
