// The cloud's configuration as plain values, and its parser. A value that the document leaves out,
// or gives in a form that is not accepted, is nothing. Pure functions, for any thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/verdict_entry.h"
#include "monitor/load_score.h"

namespace kelozipto {

// Each member is named after its section.
struct PerfConfig {
  using Figure = std::optional<DWORD>;
  using Switch = std::optional<bool>;

  // In these two the list is acted on once for each version; 0 is no version.
  struct JsCache {
    std::optional<CacheLimits> limits;
    DWORD version = 0;
    std::vector<std::wstring> purgedPaths;
  } jsCache;

  struct Ico {
    std::optional<int> expiryDays;
    DWORD version = 0;
    std::vector<std::int64_t> refreshedIds;
  } ico;

  struct ReportLog {
    bool includesLowEnd = false;
    int sampledPerMille = 0;
    DWORD minCpu = 101;  // This and the next are for sampled machines only.
    Figure mulprocLimit;
    Switch cpuSampling;

    // `draw` is a random number that is not negative.
    bool Samples(int draw, bool isLowEnd) const {
      return draw % 1000 < sampledPerMille && (includesLowEnd || !isLowEnd);
    }
  } reportLog;

  // Milliseconds.
  struct SlowWnd {
    bool present = false;
    Switch enabled;
    Figure scanTime, maxSlowTime, lowSlowTime, highSlowTime, showSlowTime;
  } slowWnd;

  struct PerfLevel {
    Figure cpuMax, cpuMed, cpuMin;  // Per cent.
    Figure ioMax, ioMed, ioMin;     // Bytes a second.
  } perfLevel;

  struct TimeControl {
    Figure residualAfterMs;
    Figure pdhDelaySeconds;
  } timeControl;

  struct SmartCalc {
    std::optional<ResourceShares> weights;
    Figure ioMax, memMax, cpuMax, netMax;
    Figure historyLength;
  } smartCalc;

  struct Residue {
    Switch scansProcesses, scansServices;
  } residue;

  bool pushBrowser = false;

  struct ConfChange {
    std::optional<int> hardwareDays;
    std::string whiteListVersion;
  } confChange;

  std::string confValue;  // The white list's file.

  struct Galaxy {
    Figure spanMinutes;
    Switch requestSwitch;
  } galaxy;

  struct Display {
    Switch enabled;
    Figure bootTimeMin, bootTimeDiff;  // Seconds.
  } display;
};

// Of an unwrapped reply. Nothing when it reports an error or holds no configuration.
std::optional<PerfConfig> ParseConfigReply(std::string_view reply);

// Versions are compared byte by byte, so "10" is older than "9".
bool IsNewerWhiteList(std::string_view offeredVersion, std::wstring_view loadedVersion);

}  // namespace kelozipto
