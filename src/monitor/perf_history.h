// The file of high-CPU and high-memory episodes that the performance centre shows: today and the
// six days before, with at most ten episodes of each kind a day, the newest. Every host process
// records its own episodes in the same file, so a save merges them with what the file holds then,
// under a writer mutex that all processes share. Window thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"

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

  // Each saves the file. A record that could not be saved, because the file was busy or the
  // write failed, goes with the next.
  void AddCpuRecord(PerfHistoryRecord record);
  void AddMemRecord(PerfHistoryRecord record);

 private:
  void Add(PerfHistoryRecord record);
  void Save();

  std::wstring path_;
  std::vector<PerfHistoryRecord> records_;
};

}  // namespace kelozipto
