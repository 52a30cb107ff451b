// The figures behind one speed ball. The host owns it and uses it from one thread.
#pragma once

#include <windows.h>

#include "base/clock.h"
#include "kelozipto/interfaces.h"
#include "monitor/cpu_times.h"
#include "monitor/load_figures.h"
#include "monitor/transfer_meter.h"

namespace kelozipto {

class CBallInfo final : public IBallInfo {
 public:
  // Gives null for as long as the engine has not started; a ball may be older than that.
  using FiguresSource = LoadFigures* (*)();

  // To be made on the heap: Release destroys it.
  explicit CBallInfo(FiguresSource source) : source_(source) {}

  void Refresh() override;
  DWORD GetDisplayValue() const override { return figures_.display.score; }
  DWORD GetDisplayLevel() const override { return figures_.display.level; }
  BOOL GetSmartMode() const override { return figures_.load.smartMode; }
  BOOL IsScoreDisplayed() const override { return figures_.scoreDisplayed; }
  BOOL GetHighIoFlag() const override { return figures_.load.highIo; }
  BOOL GetHighCpuFlag() const override { return figures_.load.highCpu; }
  BOOL HasNetworkData() const override { return hasNetworkData_; }
  void GetNetworkRates(DWORD* first, DWORD* second) const override;
  void GetDiskIoRates(DWORD* read, DWORD* write) const override;
  DWORD GetCpuUsage() const override { return figures_.load.cpuUsage; }
  DWORD GetMemoryUsage() const override { return figures_.load.memoryLoad; }
  DWORD GetNetworkLoad() const override { return figures_.load.networkLoad; }
  DWORD GetDiskBusy() const override { return figures_.load.diskBusy; }
  DWORD GetMemoryLevel() const override { return figures_.load.memoryLevel; }
  void SetOption(BallOption option, const DWORD* value, DWORD size) override;
  BOOL GetOption(BallOption, DWORD*, DWORD) const override { return FALSE; }
  void Release() override { delete this; }

 private:
  struct Options {
    bool comparison = false;
    bool promptDiskBusy = false;
    bool promptNetworkLoad = false;
    bool ownCpuUsage = false;
    bool ownDiskRates = false;
    bool networkRates = false;
  };

  void Update();
  void RefreshNetworkRates();
  bool IsComparing();

  const FiguresSource source_;
  Options options_;
  Tick comparisonStart_;
  Milliseconds comparisonLength_{};
  bool refreshedBefore_ = false;

  SystemCpuMeter cpu_;
  TransferMeter transfers_;

  BallFigures figures_;
  bool hasNetworkData_ = false;
  DWORD firstNetworkRate_ = 0;
  DWORD secondNetworkRate_ = 0;
};

}  // namespace kelozipto
