// The file of high-CPU and high-memory episodes that the performance centre shows: today and the
// six days before, with at most ten episodes of each kind a day, the newest. Every host process
// records its own episodes in the same file, so a save merges them with what the file holds then,
// under a writer mutex that all processes share. The saves that records bring never wait for it;
// only the last, at the stop, does. Window thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/clock.h"

namespace kelozipto {

enum class EpisodeKind : DWORD { kHighCpu = 512, kHighMemory = 513 };

struct PerfHistoryRecord {
  EpisodeKind kind = EpisodeKind::kHighCpu;
  DWORD systemFigure = 0;
  DWORD processFigure = 0;
  std::uint64_t localTime = 0;   // A file time.
  std::uint64_t workingSet = 0;  // Bytes; stored for a memory episode only.
  std::wstring path;             // Of the program to blame; may be empty.

  friend bool operator==(const PerfHistoryRecord&, const PerfHistoryRecord&) = default;
};

// The records up to the first that is damaged.
std::vector<PerfHistoryRecord> ParsePerfHistory(ByteView file);
// The CPU episodes come first, then the memory episodes.
Bytes SerialisePerfHistory(std::span<const PerfHistoryRecord> records);

class CPerfHistory {
 public:
  void Load(std::wstring path);

  // Each saves the file, unless another process is saving it now. A record that could not be
  // saved, because the file or its mutex was busy or the write failed, is saved later.
  void AddCpuRecord(PerfHistoryRecord record);
  void AddMemRecord(PerfHistoryRecord record);

  // Often, as the tick comes: tries again, at most once a minute, what could not be saved.
  void RetrySave();
  // Saves what could not be saved yet, waiting for another process that is saving as any writer
  // does, but at most 5 s.
  void SaveBeforeStop();

 private:
  enum class Waiting { kNone, kAsWriters };

  void Add(PerfHistoryRecord record);
  // True when the file holds the records.
  bool Save(Waiting waiting);
  void SaveAndNote(Waiting waiting);

  std::wstring path_;
  std::vector<PerfHistoryRecord> records_;
  bool isUnsaved_ = false;
  Tick lastAttempt_;
};

}  // namespace kelozipto
