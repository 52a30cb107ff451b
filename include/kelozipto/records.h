// The codes, flags and records that Kelozipto exchanges with its host.
//
// Records are plain data with a fixed 32-bit layout. Their texts are UTF-16, NUL-terminated and cut
// to fit the field. A block that the library posts or returns belongs to the receiver, even when it
// is ignored, and goes back through the freeing export named beside it: the library has a heap of
// its own.

#pragma once

#include <windows.h>

#include <stddef.h>

static_assert(sizeof(void*) == 4, "Kelozipto is a 32-bit library");

// Pin a layout that other modules and processes were compiled against.
#define KELOZIPTO_ASSERT_SIZE(Record, bytes) \
  static_assert(sizeof(Record) == (bytes), #Record " must keep its size")
#define KELOZIPTO_ASSERT_OFFSET(Record, field, bytes) \
  static_assert(offsetof(Record, field) == (bytes), #Record "::" #field " must keep its offset")

namespace kelozipto {

// ---- Items -------------------------------------------------------------------------------------

enum class ItemType : DWORD { kProcess = 0x20, kService = 0x21 };

// Why a program or service is offered for closing.
enum class Reason : DWORD {
  kNone = 0,
  kCondition = 1,  // A condition of its rule holds: no window, no sound, little traffic, no Wi-Fi.
  kHung = 2,
  kAdvised = 5,  // Nothing particular is wrong, but the cloud advises closing it.
  kHighCpu = 7,
  kPopups = 9,
  kDisturbing = 10,
  kHighDiskIo = 12,
  kBundled = 13,  // Recently installed along with other software.
  kStartup = 14,  // A startup item, while the machine is still booting.
  kSlowResponse = 15,
  kMemory = 64,
  kHighUsage = 65,  // Over its rule's first memory limit, or its limit of GDI objects.
  kMemoryInGame = 66,
  kHighUsageInGame = 67,
  kHighTraffic = 68,
  kManyProcesses = 256,
};

// Item flags.
constexpr DWORD kItemScanned = 0x01;   // Set on every item that a scan produced.
constexpr DWORD kItemNonCheck = 0x02;  // Its rule forbids selecting it by default.

// ---- Optimisation runs -------------------------------------------------------------------------

// Run flags: the steps of the next DoOptm (see AddSystemOptm).
constexpr DWORD kRunTrimForGame = 0x001;
constexpr DWORD kRunClosePrograms = 0x002;
constexpr DWORD kRunReportMemoryStep = 0x004;
constexpr DWORD kRunStopServices = 0x020;
constexpr DWORD kRunServicesAsText = 0x040;  // The worker gets the names joined with '|'.
constexpr DWORD kRunCleanWindows = 0x080;    // The kill tool's clean-up, at most every two days.
constexpr DWORD kRunTrimWorkingSets = 0x200;

// Memory-cleaning flags: what a run asks of the system's memory manager before anything else.
constexpr DWORD kEmptyWorkingSets = 0x01;  // Windows Vista and later.
constexpr DWORD kTrimFileCache = 0x02;
constexpr DWORD kPurgeLowPriorityStandby = 0x04;  // Windows Vista and later.
constexpr DWORD kPurgeStandby = 0x08;             // Windows Vista and later.
constexpr DWORD kFlushModified = 0x10;            // Windows Vista and later.
constexpr DWORD kCombineMemory = 0x20;            // Windows 10.

// The wParam of the messages that a run posts to its reply window. The lParam is 0 unless said
// otherwise. A block is null when memory ran out, and is freed with FreePointer.
enum class Progress : WPARAM {
  kStarted = 0,
  kMemoryCleaned = 1,       // With kRunReportMemoryStep only.
  kProgram = 2,             // A program was dealt with; lParam is an OptmItemEntry*.
  kWorkingSetsTrimmed = 3,  // The step of kRunTrimWorkingSets is done.
  kTrimmedForGame = 4,      // The step of kRunTrimForGame is done.
  kService = 5,             // A service is being stopped; lParam is an OptmItemEntry*.
  kFinished = 7,            // lParam is a MemoryReport*.
  // Of FastOptm2 and FastOptm3, before kStarted; lParam counts the scanned items left alone.
  kUnselectedCount = 0x101,
};

// The process id in the entry of a service that came from AddServiceData.
constexpr DWORD kHostServicePid = 0xFFFFFFFF;

// A program or service of a run. Freed with FreePointer.
struct OptmItemEntry {
  DWORD pid;
  wchar_t name[32];  // A program's image file name, or a service's internal name.
  DWORD reserved[2];
  wchar_t path[MAX_PATH];  // Empty for a service that came from AddServiceData.
};
KELOZIPTO_ASSERT_SIZE(OptmItemEntry, 596);
KELOZIPTO_ASSERT_OFFSET(OptmItemEntry, name, 4);
KELOZIPTO_ASSERT_OFFSET(OptmItemEntry, path, 76);

// Available physical memory around a run, in bytes; all zero when the request was refused because
// another run is active. Freed with FreePointer.
struct MemoryReport {
  ULONGLONG availableBefore;
  ULONGLONG availableAfter;
};
KELOZIPTO_ASSERT_SIZE(MemoryReport, 16);

// What a fast optimisation would close; all zero while the CPU is busy or a run is active. Freed
// with FreePointer.
struct SimulationResult {
  ULONGLONG memory;  // Bytes.
  ULONGLONG programCount;
  ULONGLONG serviceCount;
  ULONGLONG reserved;
};
KELOZIPTO_ASSERT_SIZE(SimulationResult, 32);

// ---- Scan results ------------------------------------------------------------------------------

// Options of GetAllData.
constexpr DWORD kCollectPrograms = 0x02;
constexpr DWORD kCollectServices = 0x04;

// The wParam of the messages that answer GetAllData, in the order of their arrival.
enum class AllDataReply : WPARAM {
  kCpuBusy = 0,   // Only while the CPU is busy; lParam is 1.
  kData = 1,      // lParam is an AllDataBlock*. Left out when TerminateZipto overtakes it.
  kFinished = 7,  // lParam is 0.
};

// Further facts about a program or service. It belongs to the record that points to it and is freed
// with that record, provided that `size` is intact.
struct ProcDataExtBlock {
  DWORD size;
  wchar_t groupName[32];  // Empty when the block only carries `value`.
  DWORD value;  // Milliseconds for Reason::kSlowResponse, bytes a second for Reason::kHighTraffic.
  DWORD reserved;
};
KELOZIPTO_ASSERT_SIZE(ProcDataExtBlock, 76);
KELOZIPTO_ASSERT_OFFSET(ProcDataExtBlock, groupName, 4);
KELOZIPTO_ASSERT_OFFSET(ProcDataExtBlock, value, 68);

// A running program. A copy made by the host shares `extension` with its original.
struct ProcDataRecord {
  DWORD flags;  // Item flags.
  DWORD pid;
  BOOL checked;  // Selected for closing; the host may change it before AddProcData.
  Reason reason;
  wchar_t name[32];  // Image file name.
  wchar_t path[MAX_PATH];
  wchar_t description[32];
  DWORD memory;                 // Bytes.
  ProcDataExtBlock* extension;  // May be null.
};
KELOZIPTO_ASSERT_SIZE(ProcDataRecord, 672);
KELOZIPTO_ASSERT_OFFSET(ProcDataRecord, pid, 4);
KELOZIPTO_ASSERT_OFFSET(ProcDataRecord, checked, 8);
KELOZIPTO_ASSERT_OFFSET(ProcDataRecord, reason, 12);
KELOZIPTO_ASSERT_OFFSET(ProcDataRecord, name, 16);
KELOZIPTO_ASSERT_OFFSET(ProcDataRecord, path, 80);
KELOZIPTO_ASSERT_OFFSET(ProcDataRecord, description, 600);
KELOZIPTO_ASSERT_OFFSET(ProcDataRecord, memory, 664);
KELOZIPTO_ASSERT_OFFSET(ProcDataRecord, extension, 668);

// A running service. A copy made by the host shares `extension` with its original.
struct SvcDataRecord {
  DWORD reserved;
  BOOL checked;  // Selected for stopping; the host may change it before AddServiceData.
  Reason reason;
  wchar_t name[32];        // Internal service name.
  wchar_t path[MAX_PATH];  // For a service in a shared host, its library.
  wchar_t description[32];
  DWORD memory;                 // Bytes, of the service's whole process.
  ProcDataExtBlock* extension;  // May be null.
};
KELOZIPTO_ASSERT_SIZE(SvcDataRecord, 668);
KELOZIPTO_ASSERT_OFFSET(SvcDataRecord, checked, 4);
KELOZIPTO_ASSERT_OFFSET(SvcDataRecord, reason, 8);
KELOZIPTO_ASSERT_OFFSET(SvcDataRecord, name, 12);
KELOZIPTO_ASSERT_OFFSET(SvcDataRecord, path, 76);
KELOZIPTO_ASSERT_OFFSET(SvcDataRecord, description, 596);
KELOZIPTO_ASSERT_OFFSET(SvcDataRecord, memory, 660);
KELOZIPTO_ASSERT_OFFSET(SvcDataRecord, extension, 664);

// The result of GetAllData and GetWin10Soft. FreeAllData frees it with all that it points to.
struct AllDataBlock {
  ProcDataRecord* programs;  // May be null when there are none.
  DWORD programCount;
  SvcDataRecord* services;  // May be null when there are none.
  DWORD serviceCount;
  BYTE* buffer;  // Always null.
  DWORD reserved;
  BOOL fromScan;  // TRUE from GetAllData, FALSE from GetWin10Soft.
};
KELOZIPTO_ASSERT_SIZE(AllDataBlock, 28);
KELOZIPTO_ASSERT_OFFSET(AllDataBlock, services, 8);
KELOZIPTO_ASSERT_OFFSET(AllDataBlock, buffer, 16);
KELOZIPTO_ASSERT_OFFSET(AllDataBlock, fromScan, 24);

// A group: the programs and services of one product. The host supplies the block.
struct GroupInfoBlock {
  DWORD size;     // QueryGroupInfo leaves it as it is.
  BOOL highSort;  // See IGroupInfo::IsHighSortGroup.
  wchar_t name[32];
  wchar_t displayName[32];  // The same as `name`.
  wchar_t path[MAX_PATH];   // Image path of the member that represents the group.
};
KELOZIPTO_ASSERT_SIZE(GroupInfoBlock, 656);
KELOZIPTO_ASSERT_OFFSET(GroupInfoBlock, name, 8);
KELOZIPTO_ASSERT_OFFSET(GroupInfoBlock, displayName, 72);
KELOZIPTO_ASSERT_OFFSET(GroupInfoBlock, path, 136);

// What AddAdProcData takes. The library looks at `checked` alone.
struct AdProcDataRecord {
  DWORD reserved;
  BOOL checked;
  BYTE opaque[776];
};
KELOZIPTO_ASSERT_SIZE(AdProcDataRecord, 784);
KELOZIPTO_ASSERT_OFFSET(AdProcDataRecord, checked, 4);

// ---- Programs left behind ----------------------------------------------------------------------

// The wParam of a residual notice; its lParam is a ResidualStatusRecord*.
enum class ResidualNotice : WPARAM {
  kFound = 0,   // Answer with DoOptmGroupResidual.
  kClosed = 1,  // The run that closes them has ended.
};

// What the user wants done, from now on, with what a group leaves behind.
enum class ResidualChoice : int { kAsk = 0, kAlwaysClose = 1, kNeverClose = 2 };

// What stayed running after a product's window was closed. Freed with FreePointer.
struct ResidualStatusRecord {
  DWORD size;
  wchar_t groupName[32];
  wchar_t displayName[32];  // The same as `groupName`.
  DWORD itemCount;          // Programs and services.
};
KELOZIPTO_ASSERT_SIZE(ResidualStatusRecord, 136);
KELOZIPTO_ASSERT_OFFSET(ResidualStatusRecord, displayName, 68);
KELOZIPTO_ASSERT_OFFSET(ResidualStatusRecord, itemCount, 132);

// ---- Load figures ------------------------------------------------------------------------------
// Loads and scores are whole percentages; a level is 0 (calm), 1 or 2 (overloaded).

// What GetUnknownData writes: one DWORD, unless said otherwise.
enum class FigureKind : DWORD {
  kHighIo = 1,
  kHighCpu = 2,
  kMemoryLevel = 3,
  kMemoryLoad = 4,
  kOverallLevel = 5,  // The memory level, or 2 while the CPU or the disk is busy.
  kOverallLoad = 6,   // The memory load, or 90 to 98 while the CPU or the disk is busy.
  kAll = 7,           // Seven DWORDs, laid out as FigureSet.
  kScore = 0x3760,    // The same with the load score and its level last, and no memory figures.
};

struct FigureSet {
  DWORD highCpu;
  DWORD highIo;
  DWORD cpuUsage;
  DWORD memoryLoad;
  DWORD memoryLevel;
  DWORD level;
  DWORD score;
};
KELOZIPTO_ASSERT_SIZE(FigureSet, 28);

// What GetOutData fills.
struct UsageFigures {
  DWORD reserved;  // Left as it is.
  DWORD cpuUsage;
  DWORD diskRate;  // Bytes a second.
  DWORD memoryLoad;
};
KELOZIPTO_ASSERT_SIZE(UsageFigures, 16);

enum class PerfDataType : DWORD { kResource = 1, kNetwork = 2 };

// A key has the form "proc_<pid>_" or "service_<pid>_<service name>".
struct PerfResourceSample {
  DWORD score;
  DWORD level;
  FILETIME localTime;
  DWORD tick;
  wchar_t key[40];
};

struct PerfNetworkSample {
  wchar_t key[40];
  DWORD traffic;  // KiB a second.
  DWORD reserved;
  FILETIME localTime;
  DWORD tick;
};

// One minute of the provider's history. The key and the texts describe the program or service that
// weighed most in that minute, and are empty when none stood out.
struct PerfDataItemRecord {
  DWORD size;
  PerfDataType type;  // Says which member of the union holds.
  union {
    PerfResourceSample resource;
    PerfNetworkSample network;
  };
  wchar_t displayName[40];
  wchar_t path[MAX_PATH];
  DWORD reserved;
  wchar_t serviceName[40];
  wchar_t iconPath[MAX_PATH];  // A PNG file.
};
KELOZIPTO_ASSERT_SIZE(PerfDataItemRecord, 1312);
KELOZIPTO_ASSERT_OFFSET(PerfDataItemRecord, resource.score, 8);
KELOZIPTO_ASSERT_OFFSET(PerfDataItemRecord, resource.localTime, 16);
KELOZIPTO_ASSERT_OFFSET(PerfDataItemRecord, resource.key, 28);
KELOZIPTO_ASSERT_OFFSET(PerfDataItemRecord, network.key, 8);
KELOZIPTO_ASSERT_OFFSET(PerfDataItemRecord, network.traffic, 88);
KELOZIPTO_ASSERT_OFFSET(PerfDataItemRecord, network.localTime, 96);
KELOZIPTO_ASSERT_OFFSET(PerfDataItemRecord, displayName, 108);
KELOZIPTO_ASSERT_OFFSET(PerfDataItemRecord, path, 188);
KELOZIPTO_ASSERT_OFFSET(PerfDataItemRecord, serviceName, 712);
KELOZIPTO_ASSERT_OFFSET(PerfDataItemRecord, iconPath, 792);

// ---- Cloud and notices -------------------------------------------------------------------------

// The answer of QueryFDGrayInfo. The host supplies the block. When `online` is FALSE the rest is
// left as it was; when the service cannot be reached it is TRUE, with no version and no address.
struct FdGrayInfoBlock {
  char cabUrl[512];  // In the calling thread's ANSI code page.
  DWORD cabVersion;
  BOOL online;
};
KELOZIPTO_ASSERT_SIZE(FdGrayInfoBlock, 520);
KELOZIPTO_ASSERT_OFFSET(FdGrayInfoBlock, cabVersion, 512);
KELOZIPTO_ASSERT_OFFSET(FdGrayInfoBlock, online, 516);

// The dwData of the WM_COPYDATA messages that the library's threads send to the host's windows.
constexpr ULONG_PTR kExeStartNotice = 0x720;  // See ResetExeStartInfo; carries a terminated text.
constexpr ULONG_PTR kTeenModeNotice = 0x860;  // See TeenModeChanged; carries nothing.

}  // namespace kelozipto
