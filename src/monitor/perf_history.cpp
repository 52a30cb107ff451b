#include "monitor/perf_history.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "base/clock.h"
#include "base/files.h"
#include "base/numbers.h"
#include "base/text.h"
#include "base/writer_mutex.h"

namespace kelozipto {
namespace {

constexpr DWORD kMagic = 0x50455246;  // "FREP"
// Room for a full week of records with the longest paths that Windows allows.
constexpr std::size_t kMaxFileBytes = 16 * kMiB;
constexpr std::uint64_t kFileTimeUnitsPerDay = 24 * 60 * 60 * kFileTimeUnitsPerSecond;
constexpr std::uint64_t kDaysKeptBeforeToday = 6;
constexpr std::ptrdiff_t kMaxRecordsPerDay = 10;
// Shared by every process that records alarms.
constexpr wchar_t kWriterMutex[] = L"KeloxAlarmHistoryMutex";
// Episodes come ten minutes apart at the most, and a save reads the whole file.
constexpr auto kSaveRetryInterval = 1min;

// A memory episode's working set follows it, and then the text.
struct RecordHeader {
  EpisodeKind kind;
  DWORD textBytes;  // UTF-8 with its terminator; 0 for an empty text.
  DWORD systemFigure;
  DWORD processFigure;
  std::uint64_t localTime;
};
static_assert(sizeof(RecordHeader) == 24);
static_assert(offsetof(RecordHeader, localTime) == 16);

// File times start at a midnight, and local ones know no summer time.
constexpr std::uint64_t DayOf(std::uint64_t localTime) { return localTime / kFileTimeUnitsPerDay; }

std::optional<std::uint64_t> ReadWorkingSetOf(EpisodeKind kind, ByteReader& reader) {
  switch (kind) {
    case EpisodeKind::kHighCpu: return 0;
    case EpisodeKind::kHighMemory: return reader.Read<std::uint64_t>();
  }
  return std::nullopt;
}

std::optional<PerfHistoryRecord> ReadRecord(ByteReader& reader) {
  const auto header = reader.Read<RecordHeader>();
  if (!header) return std::nullopt;
  const auto workingSet = ReadWorkingSetOf(header->kind, reader);
  if (!workingSet) return std::nullopt;
  const auto text = reader.ReadBytes(header->textBytes);
  if (!text) return std::nullopt;

  return PerfHistoryRecord{.kind = header->kind,
                           .systemFigure = header->systemFigure,
                           .processFigure = header->processFigure,
                           .localTime = header->localTime,
                           .workingSet = *workingSet,
                           .path = Utf8ToCString(AsText(*text))};
}

void WriteRecord(const PerfHistoryRecord& record, ByteWriter& writer) {
  std::string text = CStringToUtf8(record.path);
  if (!text.empty()) text += '\0';

  writer.Write(RecordHeader{record.kind, static_cast<DWORD>(text.size()), record.systemFigure,
                            record.processFigure, record.localTime});
  if (record.kind == EpisodeKind::kHighMemory) writer.Write(record.workingSet);
  writer.WriteBytes(AsBytes(std::string_view{text}));
}

void DropExpired(std::vector<PerfHistoryRecord>& records) {
  const std::uint64_t today = DayOf(LocalFileTime());
  std::erase_if(records, [today](const PerfHistoryRecord& record) {
    return DayOf(record.localTime) + kDaysKeptBeforeToday < today;
  });
}

// Leaves the newest records of each kind and day. Those of a kind must come oldest first.
void KeepNewestOfEachDay(std::vector<PerfHistoryRecord>& records) {
  std::map<std::pair<EpisodeKind, std::uint64_t>, std::ptrdiff_t> surplus;
  for (const PerfHistoryRecord& record : records) ++surplus[{record.kind, DayOf(record.localTime)}];
  for (auto& [day, count] : surplus) count -= kMaxRecordsPerDay;
  std::erase_if(records, [&](const PerfHistoryRecord& record) {
    return surplus[{record.kind, DayOf(record.localTime)}]-- > 0;
  });
}

// Ours, with what other processes have added to the file since we read it. A record is one episode
// of one process, so a record on both sides is the same one. Oldest first.
std::vector<PerfHistoryRecord> Merge(std::vector<PerfHistoryRecord> ours,
                                     std::vector<PerfHistoryRecord> onDisk) {
  ours.insert(ours.end(), std::make_move_iterator(onDisk.begin()),
              std::make_move_iterator(onDisk.end()));
  DropExpired(ours);
  // By time, and then by everything else, so that a record on both sides lies beside itself.
  const auto order = [](const PerfHistoryRecord& record) {
    return std::tie(record.localTime, record.kind, record.systemFigure, record.processFigure,
                    record.workingSet, record.path);
  };
  std::ranges::sort(ours, {}, order);
  const auto repeated = std::ranges::unique(ours);
  ours.erase(repeated.begin(), repeated.end());
  KeepNewestOfEachDay(ours);
  return ours;
}

}  // namespace

std::vector<PerfHistoryRecord> ParsePerfHistory(ByteView file) {
  ByteReader reader{file};
  if (reader.Read<DWORD>() != kMagic) return {};

  std::vector<PerfHistoryRecord> records;
  while (auto record = ReadRecord(reader)) records.push_back(std::move(*record));
  return records;
}

Bytes SerialisePerfHistory(std::span<const PerfHistoryRecord> records) {
  ByteWriter writer;
  writer.Write(kMagic);
  for (const EpisodeKind kind : {EpisodeKind::kHighCpu, EpisodeKind::kHighMemory}) {
    for (const PerfHistoryRecord& record : records) {
      if (record.kind == kind) WriteRecord(record, writer);
    }
  }
  return writer.Take();
}

void CPerfHistory::Load(std::wstring path) {
  path_ = std::move(path);
  // A file that is busy now is read again at the first save, which merges what it holds.
  const FileContent file = ReadFileContent(path_, kMaxFileBytes);
  records_ = file.outcome == FileContent::Outcome::kRead ? ParsePerfHistory(file.bytes)
                                                         : std::vector<PerfHistoryRecord>{};
  DropExpired(records_);
}

void CPerfHistory::AddCpuRecord(PerfHistoryRecord record) {
  record.kind = EpisodeKind::kHighCpu;
  Add(std::move(record));
}

void CPerfHistory::AddMemRecord(PerfHistoryRecord record) {
  record.kind = EpisodeKind::kHighMemory;
  Add(std::move(record));
}

void CPerfHistory::RetrySave() {
  if (isUnsaved_ && lastAttempt_.Elapsed() >= kSaveRetryInterval) SaveAndNote(Waiting::kNone);
}

void CPerfHistory::SaveBeforeStop() {
  if (isUnsaved_) SaveAndNote(Waiting::kAsWriters);
}

void CPerfHistory::Add(PerfHistoryRecord record) {
  records_.push_back(std::move(record));
  // Here too, so that a file that stays busy does not let the records grow.
  DropExpired(records_);
  KeepNewestOfEachDay(records_);
  SaveAndNote(Waiting::kNone);
}

void CPerfHistory::SaveAndNote(Waiting waiting) {
  lastAttempt_ = Tick::Now();
  isUnsaved_ = !path_.empty() && !Save(waiting);
}

bool CPerfHistory::Save(Waiting waiting) {
  const WriterMutex writers{kWriterMutex, waiting == Waiting::kNone ? 0ms : kWriterMutexWait};
  if (waiting == Waiting::kNone && writers.IsBusy()) return false;
  const FileContent file = ReadFileContent(path_, kMaxFileBytes);
  // Replacing a file whose records are unknown could lose another process's; ours wait.
  if (file.outcome == FileContent::Outcome::kUnreadable) return false;

  // A file that is too large holds nothing worth keeping, and a damaged one only its start.
  std::vector<PerfHistoryRecord> onDisk;
  if (file.outcome == FileContent::Outcome::kRead) onDisk = ParsePerfHistory(file.bytes);
  records_ = Merge(std::move(records_), std::move(onDisk));
  return WriteBufferToFile(path_, SerialisePerfHistory(records_));
}

}  // namespace kelozipto
