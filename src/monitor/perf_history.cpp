#include "monitor/perf_history.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "base/clock.h"
#include "base/files.h"
#include "base/numbers.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr DWORD kMagic = 0x50455246;  // "FREP"
// Room for a full week of records with the longest paths that Windows allows.
constexpr std::size_t kMaxFileBytes = 16 * kMiB;
constexpr std::uint64_t kFileTimeUnitsPerDay = 24 * 60 * 60 * kFileTimeUnitsPerSecond;
constexpr std::uint64_t kDaysKeptBeforeToday = 6;
constexpr std::ptrdiff_t kMaxRecordsPerDay = 10;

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
  records_ = ParsePerfHistory(ReadWholeFile(path_, kMaxFileBytes).value_or(Bytes{}));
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

void CPerfHistory::Add(PerfHistoryRecord record) {
  const auto isOfTodayAndKind = [today = DayOf(LocalFileTime()),
                                 kind = record.kind](const PerfHistoryRecord& other) {
    return other.kind == kind && DayOf(other.localTime) == today;
  };
  auto surplus = std::ranges::count_if(records_, isOfTodayAndKind) + 1 - kMaxRecordsPerDay;
  std::erase_if(records_, [&](const PerfHistoryRecord& other) {
    return isOfTodayAndKind(other) && surplus-- > 0;
  });

  records_.push_back(std::move(record));
  Save();
}

void CPerfHistory::Save() {
  DropExpired(records_);
  WriteBufferToFile(path_, SerialisePerfHistory(records_));
}

}  // namespace kelozipto
