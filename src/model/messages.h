// The class, the private messages and the timers of the manager's window.

#pragma once

#include <windows.h>

namespace kelozipto {

inline constexpr wchar_t kManagerWindowClass[] =
    L"KeloxZipto{AAEFD695-733F-4974-AE20-A5BB93843B5E}";

enum class ManagerMessage : UINT {
  kTeenModeChanged = 0x520,
  kForwardToTeenWindow = 0x860,
  kInit = 0x1210,
  kGetAllData = 0x1211,
  kDiskWrite = 0x1212,  // wParam is the process id, lParam the number of bytes.
  kDiskRead = 0x1213,   // Likewise.
  kRegistSpeedWnd = 0x1214,
  kFastOptm = 0x1215,
  kItemOptimized = 0x1216,
  kServiceTextJobDone = 0x1217,
  kServiceListJobDone = 0x1218,
  kFastOptmForGameMode = 0x1219,
  kAddProcData = 0x121A,
  kAddServiceData = 0x121B,
  kAddAdProcData = 0x121C,
  kAddSystemOptm = 0x121D,
  kDoOptm = 0x121E,
  kUnused = 0x121F,     // Accepted, but nobody posts it.
  kFreeBlock = 0x1222,  // Likewise.
  kTerminate = 0x1226,
  kRegistInfoWnd = 0x1227,
  kUnregistInfoWnd = 0x1228,
  kKillProcess = 0x1229,
  kCopyDataCommand = 0x122C,
  kFastOptm2 = 0x122D,
  kRegistSpeedWnd2 = 0x122E,
  kFastOptmSimulate = 0x122F,
  kDoOptmGroupResidual = 0x1230,
  kQueuedWork = 0x1236,
  kScanRequest = 0x1237,
  kResDataRequest = 0x1238,
  kNetDataRequest = 0x123A,
  kItemOptimizeRequest = 0x123B,
};

// All but kTick fire once.
enum class TimerId : UINT_PTR {
  kTick = 0x78,
  kResidualCheck = 0x79,
  kDeferredStart = 0x150,
  kStartCounters = 0x200,
  kSlowBootReport = 0x205,
  kRetryEventChannel = 0x210,
};

}  // namespace kelozipto
