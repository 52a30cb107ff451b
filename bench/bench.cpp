// Prints the library's speed and size, one `name value` a line. Under an emulator, or on a busy
// machine, times mean little. So each speed is a ratio of two medians whose samples are taken in
// turns. With --times the medians follow, in milliseconds.
//
//   scan_vs_floor         a warm GetAllData over 200 programs, against the floor: one process list,
//                         and opening each process once
//   scan_200_vs_50        that scan, against the same over 50 programs
//   lookup_5000_vs_50     an exact verdict lookup among 5000 entries, against one among 50
//   idle_minute_vs_floor  60 ticks that watch the 200 programs and find nothing, against the floor
//   dll_mib               the size of Kelozipto.dll
//
// Then the heap that one entry of the verdict cache's largest stores takes: the growth of the
// blocks in use in all heaps while 5000 programs are answered, in bytes, divided by 5000, without
// the heap's own headers. The answers are like those with which the soak fills the stores: an
// exact image-path pattern and a software id each, and no rule blocks.
//
//   verdict_answer_bytes  an answer: its entry, its whole text, and its pattern in a match map
//   parsed_rule_bytes     the rule that the first lookup of an answer parses from its text
//   recent_answer_bytes   an answered program's path and the tick of its answer
//   soft_id_bytes         the key noted under the rule's software id
//
// Then what a cache file of 200,000 answers, valid and laid in place by another process, costs the
// verdict cache, which keeps no more of it than its saves do. The heap is counted through the
// program's own operator new, since the cache's are the only allocations meanwhile.
//
//   cache_file_mib        the size of that file
//   cache_load_mib        the heap that its load leaves in use
//   cache_save_peak_mib   the most heap in use during the save that follows, counted from before
//                         the load
//   cache_load_ms         how long the load takes, on the window thread of a host
//   cache_save_mutex_ms   how long that save holds the writers' mutex, which the others of the
//                         suite wait for 5000 ms at most
//
// Then the same of a file of 8000 answers, as many as a load keeps, whose texts of 16,000 bytes
// each take it close to the size that a load reads: long_answers_file_mib, _load_mib,
// _save_peak_mib and _save_mutex_ms.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <malloc.h>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/handle.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/system_processes.h"
#include "base/text.h"
#include "base/thread.h"
#include "base/window.h"
#include "cloud/scan_item_factory.h"
#include "cloud/verdict_cache.h"
#include "cloud/verdict_files.h"
#include "kelozipto/kelozipto.h"
#include "suite/base_library.h"
#include "support/footprint.h"
#include "support/idle_program.h"
#include "support/processor_load.h"
#include "support/test_clock.h"
#include "support/text_files.h"
#include "support/waiting.h"

namespace kelozipto {
namespace {

using test::Require;

constexpr std::size_t kFewPrograms = 50;
constexpr std::size_t kManyPrograms = 200;
constexpr std::size_t kFewEntries = 50;
constexpr std::size_t kManyEntries = 5000;
constexpr int kRounds = 3;
constexpr int kSamplesPerRound = 9;
constexpr int kLookupPasses = 20;
// The library judges the load only after its first quarter of an hour.
constexpr auto kWarmUp = 16min;

// Given to the programs in turn. None of these limits is ever reached.
constexpr const char* kRules[] = {
    "",
    "<BTSP/>",
    "<CPU label='Busy' des='It is busy' adv='4'>99:600</CPU>",
    "<MEM label='Large' des='It is large' adv='4'>1000:60-1500:60</MEM>",
    "<MULPROC label='Many' des='It runs many times' adv='4'>50:60</MULPROC>",
};

// The bytes that operator new has handed out and not yet taken back, and the most at any moment.
std::atomic<std::int64_t> liveBytes = 0;
std::atomic<std::int64_t> peakBytes = 0;

void CountAllocation(std::int64_t bytes) {
  const std::int64_t live = liveBytes += bytes;
  for (std::int64_t peak = peakBytes;
       live > peak && !peakBytes.compare_exchange_weak(peak, live);) {
  }
}

double NowMs() {
  LARGE_INTEGER count;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * count.QuadPart / frequency.QuadPart;
}

class Timings {
 public:
  template <class Work>
  void Take(Work work) {
    const double began = NowMs();
    work();
    samplesMs_.push_back(NowMs() - began);
  }

  double MedianMs() const {
    std::vector<double> sorted = samplesMs_;
    std::ranges::sort(sorted);
    return sorted[sorted.size() / 2];
  }

 private:
  std::vector<double> samplesMs_;
};

struct Results {
  Timings floor;
  Timings fewScan;
  Timings manyScan;
  Timings idleMinute;
  Timings fewLookups;
  Timings manyLookups;
};

std::wstring ProgramPath(std::size_t number) {
  return Format(L"C:\\Programs\\Product %u\\program%u.exe", number, number);
}

// Every other program belongs to one of a dozen groups.
std::string VerdictOf(std::size_t number) {
  const std::string group = number % 2 == 0 ? Format("groupname='Group %u'", number % 24) : "";
  return Format("<reply><js name='Program %u' adv='2' %s><rule>%s</rule></js></reply>", number,
                group.c_str(), kRules[number % std::size(kRules)]);
}

class Host {
 public:
  Host() {
    const auto receive = [this](UINT message, WPARAM code, LPARAM block) -> std::optional<LRESULT> {
      if (message != kAnswer) return std::nullopt;
      Receive(static_cast<AllDataReply>(code), reinterpret_cast<AllDataBlock*>(block));
      return 0;
    };
    Require(window_.Create(L"BenchHost", receive), "create the host's window");
    InitZipto();
  }
  ~Host() { TerminateZipto(); }

  // The number of programs listed.
  std::size_t Scan() {
    finished_ = false;
    Require(GetAllData(window_.Handle(), kAnswer, kCollectPrograms, FALSE), "ask for the list");
    for (MSG message; !finished_ && GetMessageW(&message, nullptr, 0, 0) > 0;) {
      DispatchMessageW(&message);
    }
    return listed_;
  }

  // Returns once exactly that many run and the cache holds the verdict of each.
  void RunPrograms(std::size_t count) {
    while (programs_.size() > count) programs_.pop_back();
    while (programs_.size() < count) programs_.emplace_back(ProgramPath(programs_.size()));
    Require(test::WaitUntil([&] { return Scan() == count; }), "see all programs listed");
  }

 private:
  static constexpr UINT kAnswer = WM_APP;

  void Receive(AllDataReply reply, AllDataBlock* block) {
    finished_ = reply == AllDataReply::kFinished;
    if (reply != AllDataReply::kData) return;
    listed_ = block->programCount;
    FreeAllData(block);
  }

  std::deque<test::IdleProgram> programs_;
  MessageWindow window_;
  std::size_t listed_ = 0;
  bool finished_ = false;
};

SystemProcessList ListProcesses() { return SystemProcessList::Take().value(); }

void ListAndOpenProcesses() {
  for (const SystemProcess& process : ListProcesses()) OpenProcessForQuery(process.pid);
}

void GiveVerdicts() {
  for (std::size_t number = 0; number < kManyPrograms; ++number) {
    test::GiveVerdict(FileNameOf(ProgramPath(number)), VerdictOf(number));
  }
  // Each scan would ask the cloud again about those of the system, alongside the next sample.
  for (const SystemProcess& process : ListProcesses()) {
    test::GiveVerdict(process.imageName, "<reply><js name='System' adv='0'/></reply>");
  }
}

void TimeScansAndTicks(Results& results) {
  GiveVerdicts();
  // Under load the library samples the programs every few seconds, and no minute would be idle.
  test::SetProcessorLoad(0);
  TestClock clock;
  Host host;
  host.RunPrograms(kFewPrograms);
  clock.Advance(kWarmUp);

  const auto scan = [&](std::size_t count) { Require(host.Scan() == count, "list every program"); };
  for (int round = 0; round < kRounds; ++round) {
    host.RunPrograms(kFewPrograms);
    for (int sample = 0; sample < kSamplesPerRound; ++sample) {
      results.fewScan.Take([&] { scan(kFewPrograms); });
    }
    host.RunPrograms(kManyPrograms);
    for (int sample = 0; sample < kSamplesPerRound; ++sample) {
      results.floor.Take(ListAndOpenProcesses);
      results.manyScan.Take([&] { scan(kManyPrograms); });
      results.idleMinute.Take([&] { clock.Advance(1min); });
    }
  }
}

// Stores the cloud's answer about each program numbered below `count`, as the query worker does.
void Answer(CCloudVerdictCache& cache, std::size_t count, auto pathOf, auto replyOf) {
  for (std::size_t number = 0; number < count; ++number) {
    cache.IngestCloudReply(*MakeProcessScanItem({}, 0, pathOf(number), {}),
                           Utf8ToCString(replyOf(number)));
  }
}

void LookUpEach(CCloudVerdictCache& cache, std::span<const ProcessInfo> programs) {
  for (const ProcessInfo& program : programs) {
    Require(cache.LookupProcessVerdict(program).rule != nullptr, "find a verdict");
  }
}

// A cache of that size, and the same number of its programs to ask for whatever the size.
class FilledCache {
 public:
  explicit FilledCache(std::size_t entries) {
    Answer(cache_, entries, ProgramPath, VerdictOf);
    for (std::size_t number = 0; number < entries; number += entries / kFewEntries) {
      asked_.push_back({.path = ProgramPath(number)});
    }
    LookUp();
  }

  void LookUp() {
    for (int pass = 0; pass < kLookupPasses; ++pass) LookUpEach(cache_, asked_);
  }

 private:
  CCloudVerdictCache cache_;
  std::vector<ProcessInfo> asked_;
};

void TimeLookups(Results& results) {
  FilledCache few{kFewEntries};
  FilledCache many{kManyEntries};
  for (int sample = 0; sample < kRounds * kSamplesPerRound; ++sample) {
    results.fewLookups.Take([&] { few.LookUp(); });
    results.manyLookups.Take([&] { many.LookUp(); });
  }
}

// Of one entry.
struct StoreBytes {
  int verdictAnswer = 0;
  int parsedRule = 0;
  int recentAnswer = 0;
  int softId = 0;
};

constexpr std::size_t kStoredEntries = kManyEntries;
constexpr std::size_t kFirstSoftId = 1'000'000;

std::wstring FillPath(std::size_t number) { return Format(L"C:\\Fill\\%u\\pathfill.exe", number); }

std::string FillReply(std::size_t softId) {
  return Format("<reply><js name='Filler' adv='2' softid='%u' hitcache='{PEPATH}'/></reply>",
                softId);
}

std::string OwnSoftId(std::size_t number) { return FillReply(kFirstSoftId + number); }
std::string SharedSoftId(std::size_t) { return FillReply(kFirstSoftId); }
// One that says nothing of the program: the cache only notes that it was answered.
std::string NoAnswer(std::size_t) { return "<reply/>"; }

// Whoever allocates: the bench runs no other thread while it measures.
template <class Work>
std::int64_t HeapGrowth(Work work) {
  const std::int64_t before = test::MeasureFootprint().heapBytes;
  work();
  return test::MeasureFootprint().heapBytes - before;
}

int PerEntry(std::int64_t bytes) {
  const auto entries = static_cast<std::int64_t>(kStoredEntries);
  return SaturateToInt((bytes + entries / 2) / entries);
}

// The public calls store an answer and its path together, and a rule and its soft id together.
// So the path is first stored alone, by an answer that says nothing, and the second answer for it
// adds only its entry. The rule is measured alone where all the answers share one soft id.
StoreBytes MeasureStores() {
  std::vector<ProcessInfo> programs;
  for (std::size_t number = 0; number < kStoredEntries; ++number) {
    programs.push_back({.path = FillPath(number)});
  }
  // As the library does when it starts; the first answer and rule load the rest.
  LoadBaseLibraries();
  {
    CCloudVerdictCache first;
    Answer(first, 1, FillPath, OwnSoftId);
    LookUpEach(first, std::span{programs}.first(1));
  }

  CCloudVerdictCache own;
  const std::int64_t paths = HeapGrowth([&] { Answer(own, kStoredEntries, FillPath, NoAnswer); });
  const std::int64_t answers =
      HeapGrowth([&] { Answer(own, kStoredEntries, FillPath, OwnSoftId); });
  const std::int64_t rulesAndIds = HeapGrowth([&] { LookUpEach(own, programs); });

  CCloudVerdictCache shared;
  Answer(shared, kStoredEntries, FillPath, SharedSoftId);
  const std::int64_t rules = HeapGrowth([&] { LookUpEach(shared, programs); });

  return {.verdictAnswer = PerEntry(answers),
          .parsedRule = PerEntry(rules),
          .recentAnswer = PerEntry(paths),
          .softId = PerEntry(rulesAndIds - rules)};
}

// Of the cache that a large file costs.
struct LargeFileCost {
  double fileMib = 0;
  double loadMib = 0;
  double savePeakMib = 0;
  double loadMs = 0;
  double saveMutexMs = 0;
};

// Many short answers, as the cloud gives them, or as many as a load keeps, each with a text that
// takes the file close to the size that a load reads.
struct LargeFileShape {
  int entries = 0;
  std::size_t textBytes = 0;  // 0 for the cloud's own.
};
constexpr LargeFileShape kManyAnswers{200'000};
constexpr LargeFileShape kLongAnswers{8000, 16'000};
constexpr wchar_t kLargeFileFolder[] = L"C:\\BenchCache";
// The one that the verdict cache's writers share.
constexpr wchar_t kCacheWriterMutex[] = L"{5F53FCFE-7341-4cba-A499-9469BD460042}";

// Answers as the cloud gives them, each with a rule, and one in five for a part of a path.
void LayLargeFile(LargeFileShape shape) {
  CacheFileContent content{UnixTime()};
  for (int number = 0; number < shape.entries; ++number) {
    const std::wstring path = ToLower(ProgramPath(number));
    const std::wstring key = Format(L"%032d", number);
    const bool isPart = number % 5 == 0;
    content.entries.push_back({.subKind = isPart ? MatchSubKind::kContained : MatchSubKind::kExact,
                               .pattern = isPart ? FileNameOf(path) : path,
                               .key = key,
                               .imagePath = path,
                               .baseTime = UnixTime() - number});
    std::string text = VerdictOf(number);
    if (shape.textBytes > text.size())
      text.insert(text.size() - 1, shape.textBytes - text.size(), ' ');
    content.descriptions.emplace(key, Utf8ToCString(text));
  }
  Require(EnsureFolder(kLargeFileFolder), "make the cache's folder");
  Require(WriteBufferToFile(JoinPath(kLargeFileFolder, L"perfcld.dat"), EncodeCacheFile(content)),
          "lay the cache file in place");
}

// What another writer sees while `save` runs: how long it would wait for the mutex.
double MutexHeldMs(const std::function<void()>& save) {
  const UniqueHandle mutex{CreateMutexW(nullptr, FALSE, kCacheWriterMutex)};
  std::atomic<bool> isSaved = false;
  double heldMs = 0;
  Thread writer;
  Require(writer.Start([&] {
    while (!isSaved) {
      if (WaitForSingleObject(mutex.Get(), 0) == WAIT_TIMEOUT) {
        const double began = NowMs();
        WaitForSingleObject(mutex.Get(), INFINITE);
        heldMs += NowMs() - began;
      }
      ReleaseMutex(mutex.Get());
      Sleep(1);
    }
  }),
          "start another writer");
  save();
  isSaved = true;
  writer.Join();
  return heldMs;
}

LargeFileCost MeasureLargeFile(LargeFileShape shape) {
  LayLargeFile(shape);
  LargeFileCost cost{
      .fileMib =
          static_cast<double>(FileSize(JoinPath(kLargeFileFolder, L"perfcld.dat")).value()) / kMiB};
  const std::int64_t before = liveBytes;
  CCloudVerdictCache cache;
  const double began = NowMs();
  cache.LoadCacheFile(kLargeFileFolder, false);
  cost.loadMs = NowMs() - began;
  cost.loadMib = static_cast<double>(liveBytes - before) / kMiB;
  peakBytes = liveBytes.load();
  cost.saveMutexMs = MutexHeldMs([&] { cache.MaybeSave(true); });
  cost.savePeakMib = static_cast<double>(peakBytes - before) / kMiB;
  return cost;
}

double LibraryMib() {
  WIN32_FILE_ATTRIBUTE_DATA file{};
  Require(
      GetFileAttributesExW(MakeModulePath(L"Kelozipto.dll").c_str(), GetFileExInfoStandard, &file),
      "find the library");
  return static_cast<double>(file.nFileSizeLow) / kMiB;
}

void Print(const char* name, double value) { std::printf("%s %.2f\n", name, value); }
void Print(const char* name, int value) { std::printf("%s %d\n", name, value); }

void Run(bool withTimes) {
  // Before the library starts its threads, which allocate as they please.
  const StoreBytes bytes = MeasureStores();
  const LargeFileCost largeFile = MeasureLargeFile(kManyAnswers);
  const LargeFileCost longAnswers = MeasureLargeFile(kLongAnswers);
  Results results;
  TimeScansAndTicks(results);
  TimeLookups(results);

  Print("scan_vs_floor", results.manyScan.MedianMs() / results.floor.MedianMs());
  Print("scan_200_vs_50", results.manyScan.MedianMs() / results.fewScan.MedianMs());
  Print("lookup_5000_vs_50", results.manyLookups.MedianMs() / results.fewLookups.MedianMs());
  Print("idle_minute_vs_floor", results.idleMinute.MedianMs() / results.floor.MedianMs());
  Print("dll_mib", LibraryMib());
  Print("verdict_answer_bytes", bytes.verdictAnswer);
  Print("parsed_rule_bytes", bytes.parsedRule);
  Print("recent_answer_bytes", bytes.recentAnswer);
  Print("soft_id_bytes", bytes.softId);
  Print("cache_file_mib", largeFile.fileMib);
  Print("cache_load_mib", largeFile.loadMib);
  Print("cache_save_peak_mib", largeFile.savePeakMib);
  Print("cache_load_ms", largeFile.loadMs);
  Print("cache_save_mutex_ms", largeFile.saveMutexMs);
  Print("long_answers_file_mib", longAnswers.fileMib);
  Print("long_answers_load_mib", longAnswers.loadMib);
  Print("long_answers_save_peak_mib", longAnswers.savePeakMib);
  Print("long_answers_save_mutex_ms", longAnswers.saveMutexMs);
  if (!withTimes) return;
  Print("floor_ms", results.floor.MedianMs());
  Print("scan_50_ms", results.fewScan.MedianMs());
  Print("scan_200_ms", results.manyScan.MedianMs());
  Print("idle_minute_ms", results.idleMinute.MedianMs());
  Print("lookups_50_ms", results.fewLookups.MedianMs());
  Print("lookups_5000_ms", results.manyLookups.MedianMs());
}

}  // namespace
}  // namespace kelozipto

void* operator new(std::size_t bytes) {
  void* const block = std::malloc(bytes > 0 ? bytes : 1);
  if (!block) throw std::bad_alloc{};
  kelozipto::CountAllocation(static_cast<std::int64_t>(_msize(block)));
  return block;
}

void operator delete(void* block) noexcept {
  if (!block) return;
  kelozipto::CountAllocation(-static_cast<std::int64_t>(_msize(block)));
  std::free(block);
}

void* operator new[](std::size_t bytes) { return operator new(bytes); }
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }

int wmain(int count, wchar_t** arguments) {
  _setmode(_fileno(stdout), _O_BINARY);
  try {
    kelozipto::Run(count > 1 && std::wstring_view{arguments[1]} == L"--times");
    return EXIT_SUCCESS;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return EXIT_FAILURE;
  }
}
