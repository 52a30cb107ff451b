// Kelozipto: the speed-up engine of the suite. This is all that a host needs to include.
//
// Link with the import library, or look the exports up by name or by the ordinal given in brackets.
// Any thread may call any export, and none throws. An export that *posts* returns at once and
// leaves the work to the library's window thread, which serves requests in order; all others do
// their work on the caller's thread.
//
// Unless it is marked "needs no start", an export fails before InitZipto (FALSE, null or no
// effect). One that posts fails after TerminateZipto too. Arguments stay the caller's: the library
// copies what it needs before it returns.

#pragma once

#include <windows.h>

#include "interfaces.h"
#include "records.h"

extern "C" {

// ---- Start and stop ----------------------------------------------------------------------------

// [1] Starts the library's threads, once in the life of the process. Always TRUE. Not for DllMain.
// From then on the library stays loaded, whatever FreeLibrary is told.
BOOL __stdcall InitZipto();

// [41] Saves the caches and stops the threads for good, waiting up to 20 s. A run under way is cut
// short without a further report, as is one still waiting; a scan still waiting gets its
// AllDataReply::kFinished, and a dry run its message without a result. It dispatches no messages
// while it waits. Not for DllMain.
// A process that ends without it loses what the caches have not saved, and leaves the disk trace's
// session open.
void __stdcall TerminateZipto();

// [48] Attaches to the tray's process notices and process list. TRUE when that list is usable.
// A null `host` detaches the list; any other keeps the library loaded for good. Needs no start.
BOOL __stdcall InitTrayInterface(kelozipto::IHostObject* host);

// ---- Optimisation runs -------------------------------------------------------------------------
// One runs at a time: these exports post, and fail while an earlier request is under way. A run
// posts `message` to `window` at each step, with a kelozipto::Progress as wParam, and ends with
// Progress::kFinished. The forms ending in 3 take memory-cleaning flags; the others use none.

// [9] Trims the working sets of all programs but the one in front. Closes nothing.
BOOL __stdcall FastOptm(HWND window, UINT message);

// [27, 62] As FastOptm, but also closes the programs and stops the services that the cloud advises
// strongly against and the user has not unchecked. While the CPU is busy it is just FastOptm.
BOOL __stdcall FastOptm2(HWND window, UINT message);
BOOL __stdcall FastOptm3(DWORD memoryFlags, HWND window, UINT message);

// [11, 64] Closes the programs that the cloud advises strongly against during a game, and trims
// working sets.
BOOL __stdcall FastOptmForGameMode(HWND window, UINT message);
BOOL __stdcall FastOptmForGameMode3(DWORD memoryFlags, HWND window, UINT message);

// [16, 63] Carries out what AddProcData, AddServiceData and AddSystemOptm have prepared.
BOOL __stdcall DoOptm(HWND window, UINT message);
BOOL __stdcall DoOptm3(DWORD memoryFlags, HWND window, UINT message);

// [31] A dry run. Posts one message, with wParam 0 and a SimulationResult* as lParam (null when
// memory ran out), which the receiver frees with FreePointer.
BOOL __stdcall FastOptmSimulate(HWND window, UINT message);

// ---- Preparing DoOptm --------------------------------------------------------------------------
// These post, and what arrives during a run is dropped. `records` points to `count` records side by
// side, as in an AllDataBlock; a null pointer or a count below 1 is an empty list.

// [12] Adds the checked programs to those that kRunClosePrograms closes.
BOOL __stdcall AddProcData(const kelozipto::ProcDataRecord* records, int count);

// [13] Adds the checked services to those that kRunStopServices stops.
BOOL __stdcall AddServiceData(const kelozipto::SvcDataRecord* records, int count);

// [15] Sets the run flags. Without this call DoOptm uses those of the previous run.
BOOL __stdcall AddSystemOptm(DWORD runFlags);

// ---- Programs, services and groups -------------------------------------------------------------

// [3] Posts a request for a scan; `options` holds kCollectPrograms, kCollectServices or both. The
// answers come as `message` to `window`, with a kelozipto::AllDataReply as wParam.
BOOL __stdcall GetAllData(HWND window, UINT message, DWORD options, BOOL gameMode);

// [59] The programs that the last GetAllData set aside as Windows 10's own. Free with FreeAllData.
kelozipto::AllDataBlock* __stdcall GetWin10Soft();

// [2, 4] Post that the host's list of programs has opened or closed. While it is open the CPU load
// is not judged; when it closes the items of the last scan are forgotten.
BOOL __stdcall RegistInfoWnd();
BOOL __stdcall UnregistInfoWnd();

// [50, 51] A copy of an item of the last scan, which the caller releases; null when there is none.
kelozipto::IOptmItem* __stdcall GetOptmProcess(DWORD pid);
kelozipto::IOptmItem* __stdcall GetOptmService(const wchar_t* serviceName);

// [26] Describes a group of the last GetAllData. FALSE, with nothing written, for an unknown name.
BOOL __stdcall QueryGroupInfo(const wchar_t* groupName, kelozipto::GroupInfoBlock* info);

// [52] The same group as an object, which the caller releases; null for an unknown name.
kelozipto::IGroupInfo* __stdcall GetGroupInterface(const wchar_t* groupName);

// [21] Ends these processes of the program at `imagePath`, with whatever their rules tie to them.
// It posts, so they may still be running when it returns.
void __stdcall KillProcess(const wchar_t* imagePath, const DWORD* pids, int count);

// [49] Whether a process with this image file name is running. Needs no start.
BOOL __stdcall IsProcessRunningByName(const wchar_t* imageName);

// [30] The cloud's name for the program at `path`, from the cache alone, cut to fit `capacity`
// characters. FALSE when the program is not known. Needs no start.
BOOL __stdcall GeDisplayNameByFilePath(const wchar_t* path, wchar_t* name, int capacity);

// ---- Programs left behind ----------------------------------------------------------------------

// [34] Switches the check for what a product leaves running when its window closes. Off at first.
BOOL __stdcall SetGroupResidualState(DWORD state);

// [35] Has `message` posted to `window` for each kelozipto::ResidualNotice; a message of 0 ends
// that. The receiver frees the record in lParam with FreePointer.
BOOL __stdcall RegistGroupResidualNotify(HWND window, UINT message);

// [36] Posts the user's answer to the last ResidualNotice::kFound. FALSE when that was about
// another group, or while a run is under way.
BOOL __stdcall DoOptmGroupResidual(BOOL close, const wchar_t* groupName, BOOL remember);

// [37] Stores the user's lasting choice for a group: a value of kelozipto::ResidualChoice.
BOOL __stdcall SetAutoOptmGroupResidual(const wchar_t* groupName, int choice);

// ---- Load figures ------------------------------------------------------------------------------

// [17] Writes one DWORD or seven, as `kind` says. FALSE, with nothing written, for an unknown kind.
BOOL __stdcall GetUnknownData(kelozipto::FigureKind kind, DWORD* figures);

// [43] The latest CPU, disk and memory figures.
BOOL __stdcall GetOutData(kelozipto::UsageFigures* figures);

// [47] Chooses between the load score (TRUE) and the plain memory load, which is the default.
void __stdcall SetSmartMode(BOOL on);

// [29] The level (0, 1 or 2) of a score on a machine with this much memory. Needs no start.
int __stdcall GetLevelByScore(int score);

// [46] Whether the machine counts as low-end. Needs no start.
BOOL __stdcall IsLowConfig();

// ---- Objects -----------------------------------------------------------------------------------
// Each returns a new object, which the caller releases, or null when memory ran out. They need no
// start.

// [57] The figures of the speed ball.
kelozipto::IBallInfo* __stdcall CreateBallInfo();

// [53] Asks the provider for everything that can be closed.
kelozipto::IOptmScanEngine* __stdcall CreateOptmScanEngine();

// [58] Asks the provider for what uninstalled software has left running. Spelt as exported.
kelozipto::IOptmScanEngine* __stdcall CreateUnistallScanEngine();

// [55, 56] Read the provider's history of the load, and of the network traffic.
kelozipto::IPerfResData* __stdcall CreateResDataSource();
kelozipto::IPerfNetData* __stdcall CreateNetDataSource();

// ---- Modes and watched programs ----------------------------------------------------------------

// [54] Reports the game mode (0 is off); from then on the protection module is no longer asked.
void __stdcall GameModeChanged(DWORD mode);

// [60] Reports the education mode.
void __stdcall EduModeChanged(DWORD mode);

// [61] Reports the teen mode (0 is off), and the window that is sent kTeenModeNotice when the user
// starts a program that is not permitted. Switching it on reloads the list of permitted programs.
// Needs no start, but no program is flagged before it.
void __stdcall TeenModeChanged(DWORD mode, HWND window);

// [65] Empties the list of watched starts, and names the window that is sent kExeStartNotice for
// each of them. Needs no start.
void __stdcall ResetExeStartInfo(HWND window);

// [66] Adds to that list. Needs no start.
void __stdcall AddExeStartInfo(const kelozipto::IExeStartInfo* info);

// ---- Network -----------------------------------------------------------------------------------
// These block until the transfer ends, and need no start.

// [22] An HTTP GET of up to 200 MiB. `*buffer` gets the body and a terminating zero, which `*size`
// counts; the caller frees it with FreeHttpMemory.
BOOL __stdcall NMHttpGetBuffer(const wchar_t* url, BYTE** buffer, DWORD* size, DWORD timeoutMs);

// [24] Asks whether a staged release is switched on for this machine. TRUE says only that the query
// ran: the outcome is in `info`.
BOOL __stdcall QueryFDGrayInfo(const char* itemName, DWORD timeoutMs,
                               kelozipto::FdGrayInfoBlock* info);

// ---- Freeing -----------------------------------------------------------------------------------
// These ignore null, and need no start.

// [32, 8, 10, 20] Four names of one function. It frees a single block: an OptmItemEntry, a
// MemoryReport, a SimulationResult or a ResidualStatusRecord.
void __stdcall FreePointer(void* block);
void __stdcall FreeSpeedData(void* block);
void __stdcall FreePOData(void* block);
void __stdcall FreePOCallbackData(void* block);

// [33] Frees a plain array that the library allocated.
void __stdcall FreePointerArray(void* array);

// [5] Frees the block, its arrays and the extension blocks of their records.
void __stdcall FreeAllData(kelozipto::AllDataBlock* block);

// [18, 39] Two names of one function. It frees a record that the library allocated singly, with its
// extension block; never pass it an element of an AllDataBlock.
void __stdcall FreeProcData(kelozipto::ProcDataRecord* record);
void __stdcall FreeProcessInfoData(kelozipto::ProcDataRecord* record);

// [23] Frees the buffer of NMHttpGetBuffer.
void __stdcall FreeHttpMemory(void* buffer);

// ---- Kept for older hosts ----------------------------------------------------------------------

// [6, 28, 14] These post a request that has no effect.
BOOL __stdcall RegistSpeedWnd(DWORD, DWORD);
BOOL __stdcall RegistSpeedWnd2(DWORD, DWORD);
BOOL __stdcall AddAdProcData(const kelozipto::AdProcDataRecord* records, int count);

// [7, 19, 40] These do nothing; it is TerminateZipto that stops the library.
void __stdcall UnregistSpeedWnd();
void __stdcall UninitZipto();
void __stdcall UninitZipto2();

// [42] Always FALSE.
BOOL __stdcall UpdatePopRecord(DWORD, DWORD);

}  // extern "C"
