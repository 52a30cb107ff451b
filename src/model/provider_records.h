// What the provider (the instance in the network monitor's process) exchanges with the suite's
// other processes: its shared sections, its WM_COPYDATA requests and the records in both.
//
// Plain data with fixed layouts. Whatever arrives in one of them is untrusted: a text may lack its
// terminator and an enumeration may hold any number.

#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "kelozipto/records.h"

namespace kelozipto {

// ---- Sections ----------------------------------------------------------------------------------

// The start of every record in a data section. All zero, it ends the sequence.
struct PerfRecordHeader {
  DWORD size;
  DWORD type;
};
KELOZIPTO_ASSERT_SIZE(PerfRecordHeader, 8);

// The whole of the header section, through which the others find the provider's window.
struct PerfCnHeader {
  DWORD size;
  HWND window;
  DWORD score;
  DWORD level;
  BOOL smartMode;
};
KELOZIPTO_ASSERT_SIZE(PerfCnHeader, 20);
KELOZIPTO_ASSERT_OFFSET(PerfCnHeader, window, 4);
KELOZIPTO_ASSERT_OFFSET(PerfCnHeader, smartMode, 16);

// A program, flattened. `reason`, `checked`, `highSort`, `category` and `alertText` are its group's
// wherever the group speaks for its members. Fields that the service record shares have the same
// names there, so that one template serves both.
struct PerfContentProcessRecord {
  static constexpr ItemType kType = ItemType::kProcess;

  DWORD size;
  ItemType type;
  DWORD flags;
  DWORD pid;
  DWORD parentPid;
  Reason reason;
  wchar_t name[MAX_PATH];
  wchar_t description[MAX_PATH];
  wchar_t path[MAX_PATH];
  DWORD memory;
  DWORD cpu;
  DWORD diskIo;
  DWORD secondNetRate;
  DWORD firstNetRate;
  DWORD responseTime;
  wchar_t groupName[MAX_PATH];
  BOOL groupSelfShow;
  wchar_t groupExt[MAX_PATH];
  wchar_t serviceStates[MAX_PATH];
  int checked;
  wchar_t iconPath[MAX_PATH];
  BOOL highSort;
  int level;
  DWORD category;
  wchar_t alertText[MAX_PATH];
  int ownChecked;
  Reason ownReason;
  int sortKey;  // Written by the uninstall scan only.
};
KELOZIPTO_ASSERT_SIZE(PerfContentProcessRecord, 4240);
KELOZIPTO_ASSERT_OFFSET(PerfContentProcessRecord, name, 24);
KELOZIPTO_ASSERT_OFFSET(PerfContentProcessRecord, memory, 1584);
KELOZIPTO_ASSERT_OFFSET(PerfContentProcessRecord, secondNetRate, 1596);
KELOZIPTO_ASSERT_OFFSET(PerfContentProcessRecord, groupName, 1608);
KELOZIPTO_ASSERT_OFFSET(PerfContentProcessRecord, groupExt, 2132);
KELOZIPTO_ASSERT_OFFSET(PerfContentProcessRecord, checked, 3172);
KELOZIPTO_ASSERT_OFFSET(PerfContentProcessRecord, highSort, 3696);
KELOZIPTO_ASSERT_OFFSET(PerfContentProcessRecord, alertText, 3708);
KELOZIPTO_ASSERT_OFFSET(PerfContentProcessRecord, ownChecked, 4228);

// A service, flattened. Its category and alert text are always its own.
struct PerfContentServiceRecord {
  static constexpr ItemType kType = ItemType::kService;

  DWORD size;
  ItemType type;
  DWORD flags;
  DWORD pid;
  DWORD parentPid;
  Reason reason;
  wchar_t name[MAX_PATH];
  wchar_t description[MAX_PATH];
  wchar_t path[MAX_PATH];  // For a service in a shared host, its library.
  wchar_t serviceName[MAX_PATH];
  DWORD memory;
  DWORD cpu;
  DWORD diskIo;
  DWORD netTraffic;
  DWORD responseTime;
  wchar_t groupName[MAX_PATH];
  BOOL groupSelfShow;
  wchar_t groupExt[MAX_PATH];
  wchar_t serviceStates[MAX_PATH];
  int checked;
  wchar_t iconPath[MAX_PATH];
  BOOL highSort;
  int level;
  DWORD category;
  wchar_t alertText[MAX_PATH];
  wchar_t hostPath[MAX_PATH];  // Image path of the process that runs the service.
  int ownChecked;
  Reason ownReason;
  int sortKey;  // Written by the uninstall scan only.
};
KELOZIPTO_ASSERT_SIZE(PerfContentServiceRecord, 5276);
KELOZIPTO_ASSERT_OFFSET(PerfContentServiceRecord, name, 24);
KELOZIPTO_ASSERT_OFFSET(PerfContentServiceRecord, serviceName, 1584);
KELOZIPTO_ASSERT_OFFSET(PerfContentServiceRecord, memory, 2104);
KELOZIPTO_ASSERT_OFFSET(PerfContentServiceRecord, groupName, 2124);
KELOZIPTO_ASSERT_OFFSET(PerfContentServiceRecord, groupExt, 2648);
KELOZIPTO_ASSERT_OFFSET(PerfContentServiceRecord, checked, 3688);
KELOZIPTO_ASSERT_OFFSET(PerfContentServiceRecord, highSort, 4212);
KELOZIPTO_ASSERT_OFFSET(PerfContentServiceRecord, alertText, 4224);
KELOZIPTO_ASSERT_OFFSET(PerfContentServiceRecord, hostPath, 4744);
KELOZIPTO_ASSERT_OFFSET(PerfContentServiceRecord, ownChecked, 5264);

enum class PerfSummaryType : DWORD { kNetwork = 0x1000, kResource = 0x1002 };

// Opens a history section, before its PerfDataItemRecords, with two figures of the newest of them.
struct PerfDataSummaryHeader {
  DWORD size;
  PerfSummaryType type;
  DWORD value1;  // The load score, or the traffic.
  DWORD value2;  // The load level, or 0.
};
KELOZIPTO_ASSERT_SIZE(PerfDataSummaryHeader, 16);

// One of the four sections that every instance creates.
struct ProviderSection {
  std::wstring_view stem;
  DWORD size;

  std::wstring NameFor(DWORD pid) const {
    return std::wstring{stem} + L'(' + std::to_wstring(static_cast<int>(pid)) + L')';
  }
};

inline constexpr ProviderSection kHeaderSection{L"KeloxPerfCn", sizeof(PerfCnHeader)};
inline constexpr ProviderSection kContentSection{L"KeloxPerfContent", 9'516'000};
inline constexpr ProviderSection kResDataSection{L"KeloxResData", 1'312'000};
inline constexpr ProviderSection kNetDataSection{L"KeloxNetData", 1'312'000};

// The section that a requester creates for the results of an uninstall scan.
inline constexpr DWORD kUninstallSectionSize =
    10 * (sizeof(PerfContentProcessRecord) + sizeof(PerfContentServiceRecord));
static_assert(kUninstallSectionSize == 95'160);

// ---- Requests ----------------------------------------------------------------------------------

// The dwData of the WM_COPYDATA messages that the manager's window accepts, and what they carry.
enum class CopyDataCode : ULONG_PTR {
  kBundleEvent = 1001,       // BundleEventBlock
  kScan = 0x501,             // PerfDataRequestBlock
  kResData = 0x503,          // PerfDataRequestBlock
  kNetData = 0x504,          // PerfDataRequestBlock
  kItemCommand = 0x505,      // PerfItemCommandBlock
  kUninstallScan = 0x510,    // PerfDataRequestBlock
  kWhiteProgram = 0x850,     // WhiteProgramRecord, of any length
  kReloadExeEvents = 0x870,  // nothing
  kResidualCheck = 3038,     // ResidualCheckRequestBlock
};

struct PerfDataRequestBlock {
  DWORD size;
  HANDLE event;  // Valid in the provider, which sets it when the data is written and closes it.
  DWORD timeLimitMs;              // The requester's own business.
  wchar_t sectionName[MAX_PATH];  // For CopyDataCode::kUninstallScan only.
};
KELOZIPTO_ASSERT_SIZE(PerfDataRequestBlock, 532);
KELOZIPTO_ASSERT_OFFSET(PerfDataRequestBlock, event, 4);
KELOZIPTO_ASSERT_OFFSET(PerfDataRequestBlock, sectionName, 12);

// Asks the provider to close a program or to stop a service.
struct PerfItemCommandBlock {
  DWORD size;
  DWORD pid;
  wchar_t serviceName[40];  // Empty for a program.
};
KELOZIPTO_ASSERT_SIZE(PerfItemCommandBlock, 88);
KELOZIPTO_ASSERT_OFFSET(PerfItemCommandBlock, serviceName, 8);

enum class BundleEventKind : DWORD { kInstalledAlong = 0 };

struct BundleEventBlock {
  BundleEventKind kind;
  std::byte unread[64];
  wchar_t recordId[96];  // The 64-bit id of an install record, in decimal.
};
KELOZIPTO_ASSERT_SIZE(BundleEventBlock, 260);
KELOZIPTO_ASSERT_OFFSET(BundleEventBlock, recordId, 68);

// Says that a program's window has closed.
struct ResidualCheckRequestBlock {
  DWORD unread;
  DWORD pid;
  wchar_t path[MAX_PATH];
  BOOL ignore;
};
KELOZIPTO_ASSERT_SIZE(ResidualCheckRequestBlock, 532);
KELOZIPTO_ASSERT_OFFSET(ResidualCheckRequestBlock, path, 8);
KELOZIPTO_ASSERT_OFFSET(ResidualCheckRequestBlock, ignore, 528);

// Adds a program to the white list.
struct WhiteProgramRecord {
  std::byte unread[204];
  wchar_t path[520];
};
KELOZIPTO_ASSERT_SIZE(WhiteProgramRecord, 1244);
KELOZIPTO_ASSERT_OFFSET(WhiteProgramRecord, path, 204);

}  // namespace kelozipto
