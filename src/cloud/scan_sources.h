// Where scan items find their live figures. Read on the cloud query worker; each source has its own
// lock, and all of them outlive that thread.
#pragma once

#include <string>

namespace kelozipto {

class CCloudVerdictCache;
class CDiskIoMonitor;
class CWndResponseManager;
class ICommandLines;
class IWatchSummary;
class PopupCounts;
class ProcessIoTotals;

struct ScanSources {
  const ICommandLines& commandLines;
  const IWatchSummary& watchSummary;
  const CDiskIoMonitor& diskIo;
  const CWndResponseManager& windowResponse;
  ProcessIoTotals& ioTotals;
  const PopupCounts& popupCounts;
  CCloudVerdictCache& verdicts;
  std::wstring suiteVersion;
  std::wstring hostImageName;
};

}  // namespace kelozipto
