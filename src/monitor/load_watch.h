// Decides whether the CPU load and the disk rate are high, and carries the limits that the cloud
// configuration tunes. The two tests belong to the window thread; the settings are for any thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <deque>

#include "base/numbers.h"

namespace kelozipto {

// The mean of the last few samples. Their weights average 1 and run in a line to `newestWeight`.
class WeightedWindow {
 public:
  WeightedWindow(std::size_t size, double newestWeight)
      : size_(size), newestWeight_(newestWeight) {}

  void Add(DWORD sample);

  // Divided by the window's size even while it fills, so a first spike counts for little.
  DWORD Mean() const { return mean_; }

 private:
  std::size_t size_;
  double newestWeight_;
  std::deque<DWORD> samples_;
  DWORD mean_ = 0;
};

class CLoadWatch {
 public:
  // An answer that was true stays true a little below the threshold.
  bool AddCpuSampleAndTest(DWORD cpuPercent, bool previousAnswer, bool addSample);
  bool AddIoSampleAndTest(DWORD bytesPerSecond, bool previousAnswer);

  std::atomic<DWORD> cpuThreshold = 0;          // Per cent; 25 or less switches the test off.
  std::atomic<DWORD> ioThreshold = 999 * kMiB;  // Bytes a second.

  std::atomic<DWORD> bundleRecentMinutes = 60;
  std::atomic<DWORD> bootPhaseMinutes = 30;

  // Window responsiveness. Times are milliseconds.
  std::atomic<bool> slowWndEnabled = false;
  std::atomic<DWORD> slowWndScanTime = 600'000;
  std::atomic<DWORD> maxSlowTime = 5000;
  std::atomic<DWORD> lowSlowTime = 400;
  std::atomic<DWORD> highSlowTime = 800;
  std::atomic<DWORD> showSlowTime = 999;

  // The levels by which uninstall residue is rated: per cent, and bytes a second.
  std::atomic<DWORD> cpuMax = 30;
  std::atomic<DWORD> cpuMed = 20;
  std::atomic<DWORD> cpuMin = 10;
  std::atomic<DWORD> ioMax = 50 * kMiB;
  std::atomic<DWORD> ioMed = 40 * kMiB;
  std::atomic<DWORD> ioMin = 30 * kMiB;

  // Milliseconds after the start before residual checks are taken.
  std::atomic<DWORD> residualAfter = 600'000;

 private:
  static constexpr std::size_t kCpuWindowSize = 4;
  static constexpr std::size_t kIoWindowSize = 1;
  static constexpr double kEvenWeight = 1.0;

  WeightedWindow cpuWindow_{kCpuWindowSize, kEvenWeight};
  WeightedWindow ioWindow_{kIoWindowSize, kEvenWeight};
};

}  // namespace kelozipto
