// The history of load alarms through the built DLL, which every host process records in one file.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/clock.h"
#include "base/files.h"
#include "base/handle.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "monitor/perf_history.h"
#include "support/clock_shift.h"
#include "support/sample_program.h"
#include "support/text_files.h"
#include "system/manager_window.h"

namespace kelozipto::test {
namespace {

using enum EpisodeKind;

constexpr wchar_t kAlarmHost[] = L"C:\\Samples\\alarm_host.exe";
constexpr auto kMemoryCheckInterval = 10min;
constexpr std::size_t kLargestHistory = 16 * kMiB;

std::wstring HistoryPath() { return MakeSuitePath(L"netmon\\pfc_proc.dat"); }

// The system figures of the stored episodes, in the file's order.
std::vector<DWORD> StoredFigures() {
  std::vector<DWORD> figures;
  for (const auto& record :
       ParsePerfHistory(ReadWholeFile(HistoryPath(), kLargestHistory).value_or(Bytes{}))) {
    figures.push_back(record.systemFigure);
  }
  return figures;
}

// A host whose library sees memory in use at `load` per cent.
class AlarmHost : public SampleProgram {
 public:
  explicit AlarmHost(DWORD load)
      : SampleProgram{kAlarmHost, {std::to_wstring(load)}}, load_(load) {}

  // Moves its clock on until it records an episode, which it saves at once.
  void RecordEpisode() const {
    const ClockShift clock{Pid()};
    const HWND manager = FindManagerWindowOf(Pid());
    const auto ownEpisodes = [&] { return std::ranges::count(StoredFigures(), load_); };
    const auto before = ownEpisodes();
    // The first memory check of a library only starts its interval.
    REQUIRE(WaitUntil([&] {
      clock.Advance(kMemoryCheckInterval);
      clock.PassSeconds(manager, 1);
      return ownEpisodes() > before;
    }));
  }

 private:
  DWORD load_;
};

// Episodes that an earlier host recorded, of high CPU so that they differ from those of the hosts.
const std::vector<DWORD> kEarlier{30, 31, 32};

struct HistoryFixture {
  HistoryFixture() {
    WriteTextFile(MakeSuitePath(L"netmon\\KeloPerfCenter.exe"), "");
    std::vector<PerfHistoryRecord> records;
    for (const DWORD figure : kEarlier)
      records.push_back({kHighCpu, figure, 0, LocalFileTime(), 0, L""});
    REQUIRE(WriteBufferToFile(HistoryPath(), SerialisePerfHistory(records)));
  }

  static std::vector<DWORD> Expected(std::initializer_list<DWORD> later) {
    std::vector<DWORD> figures = kEarlier;
    figures.insert(figures.end(), later);
    return figures;
  }
};

TEST_CASE_FIXTURE(HistoryFixture,
                  "a history file that another process holds while a host starts loses nothing") {
  std::optional<UniqueHandle> held{
      CreateFileW(HistoryPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
  REQUIRE(*held);
  const AlarmHost host{91};
  held.reset();

  host.RecordEpisode();
  CHECK(StoredFigures() == Expected({91}));
  host.RecordEpisode();
  CHECK(StoredFigures() == Expected({91, 91}));
}

TEST_CASE_FIXTURE(HistoryFixture, "two hosts that record episodes keep each other's") {
  const AlarmHost first{91};
  const AlarmHost second{92};
  first.RecordEpisode();
  second.RecordEpisode();
  first.RecordEpisode();
  std::vector<DWORD> stored = StoredFigures();
  // The hosts' clocks run apart, and the file keeps the episodes in the order of their times.
  std::ranges::sort(stored.begin() + kEarlier.size(), stored.end());
  CHECK(stored == Expected({91, 91, 92}));
}

}  // namespace
}  // namespace kelozipto::test
