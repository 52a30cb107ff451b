// The library's boundary. The exports check their arguments, hand the work on and let no exception
// out; what each one promises is told in kelozipto/kelozipto.h.

#include <windows.h>

#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/no_throw.h"
#include "base/paths.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "cloud/exe_event_settings.h"
#include "cloud/exe_start_watch.h"
#include "cloud/http_get.h"
#include "cloud/lucky_bag.h"
#include "cloud/verdict_cache.h"
#include "frame/host_blocks.h"
#include "frame/manager.h"
#include "frame/reported_process.h"
#include "frame/teen_mode.h"
#include "frame/tray_notices.h"
#include "kelozipto/kelozipto.h"
#include "monitor/ball_info.h"
#include "monitor/perf_data.h"
#include "monitor/process_sampler.h"
#include "optimise/scan_engine.h"

using namespace kelozipto;

namespace {

// The result of `action`. Before the start, or when it throws, that is false, null or nothing.
template <class Action>
auto WithManager(Action action) noexcept {
  using Result = std::invoke_result_t<Action, CZiptoManager&>;
  CZiptoManager* const manager = CZiptoManager::Instance();
  if constexpr (std::is_void_v<Result>) {
    if (manager) NoThrow([&] { action(*manager); });
  } else {
    return manager ? NoThrow(Result{}, [&] { return action(*manager); }) : Result{};
  }
}

template <class Object, class... Arguments>
Object* Create(Arguments... arguments) noexcept {
  return NoThrow(nullptr, [&] { return new Object(arguments...); });
}

template <class T>
std::span<T> ArrayOrEmpty(T* first, int count) {
  if (!first || count < 1) return {};
  return {first, static_cast<std::size_t>(count)};
}

// A refusal is the host's answer; an export that answers nothing has its post made again.
bool Post(ManagerMessage message, WPARAM wParam = 0, LPARAM lParam = 0,
          WhenRefused whenRefused = WhenRefused::kFail) {
  return WithManager(
      [&](CZiptoManager& manager) { return manager.Post(message, wParam, lParam, whenRefused); });
}

// Posts the host's checked records as a list, each in the form that `convert` gives it.
template <class Record, class Convert>
bool PostChecked(ManagerMessage message, const Record* records, int count, Convert convert) {
  return WithManager([&](CZiptoManager& manager) {
    auto list = std::make_unique<std::vector<std::invoke_result_t<Convert, const Record&>>>();
    for (const Record& record : ArrayOrEmpty(records, count)) {
      if (record.checked) list->push_back(convert(record));
    }
    return manager.Post(message, BlockIn::kWParam, std::move(list));
  });
}

// Takes the operation gate on behalf of the request's handler, which gives it back. A run that the
// stop leaves unhandled is cut short as one under way is; `discard` answers for another request.
bool PostOperation(CZiptoManager& manager, ManagerMessage request, HWND window, UINT message,
                   DiscardPost discard = nullptr) {
  if (!manager.TryBeginOperation()) return false;
  if (manager.Post(request, reinterpret_cast<WPARAM>(window), static_cast<LPARAM>(message),
                   WhenRefused::kFail, discard)) {
    return true;
  }
  manager.EndOperation();
  return false;
}

bool RequestRun(ManagerMessage request, DWORD memoryFlags, HWND window, UINT message) {
  return WithManager([&](CZiptoManager& manager) {
    manager.SetMemoryCleaningFlags(memoryFlags);
    return PostOperation(manager, request, window, message);
  });
}

OptmRunEntry ToRunEntry(const ProcDataRecord& record) {
  // The user may have looked at the list for long enough for the id to pass to another program.
  // Without an image only the list can tell which program the host means (the window thread looks
  // there), so the entry ends none of itself.
  const std::wstring path = FieldText(record.path);
  OptmRunEntry entry{
      record.reason,
      {record.pid},
      path.empty() ? ProcessIdentity{record.pid} : IdentifyReportedProcess(record.pid, path)};
  CopyToField(entry.item.name, FieldText(record.name));
  CopyToField(entry.item.path, path);
  return entry;
}

OptmItemEntry ToServiceEntry(const SvcDataRecord& record) {
  OptmItemEntry entry{kHostServicePid};
  CopyToField(entry.name, FieldText(record.name));
  return entry;
}

// A thread may outlive the stop, and the tray's callback is never taken back, so the host's
// FreeLibrary must not take their code away.
void PinThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<const wchar_t*>(ThisModule()), &module);
}

CTaskQueue* TasksOrNull() {
  return WithManager([](CZiptoManager& manager) { return &manager.Tasks(); });
}

LoadFigures* LoadOrNull() {
  return WithManager([](CZiptoManager& manager) { return &manager.Load(); });
}

}  // namespace

// ---- Start and stop ----------------------------------------------------------------------------

BOOL __stdcall InitZipto() {
  PinThisModule();
  NoThrow(CZiptoManager::Start);
  return TRUE;
}

void __stdcall TerminateZipto() {
  WithManager([](CZiptoManager& manager) { manager.Terminate(); });
}

BOOL __stdcall InitTrayInterface(IHostObject* host) {
  if (host) PinThisModule();
  return NoThrow(false, [&] { return AttachTrayInterface(host); });
}

// ---- Optimisation runs -------------------------------------------------------------------------

BOOL __stdcall FastOptm(HWND window, UINT message) {
  return RequestRun(ManagerMessage::kFastOptm, 0, window, message);
}

BOOL __stdcall FastOptm2(HWND window, UINT message) { return FastOptm3(0, window, message); }

BOOL __stdcall FastOptm3(DWORD memoryFlags, HWND window, UINT message) {
  return RequestRun(ManagerMessage::kFastOptm2, memoryFlags, window, message);
}

BOOL __stdcall FastOptmForGameMode(HWND window, UINT message) {
  return FastOptmForGameMode3(0, window, message);
}

BOOL __stdcall FastOptmForGameMode3(DWORD memoryFlags, HWND window, UINT message) {
  return RequestRun(ManagerMessage::kFastOptmForGameMode, memoryFlags, window, message);
}

BOOL __stdcall DoOptm(HWND window, UINT message) { return DoOptm3(0, window, message); }

BOOL __stdcall DoOptm3(DWORD memoryFlags, HWND window, UINT message) {
  return RequestRun(ManagerMessage::kDoOptm, memoryFlags, window, message);
}

BOOL __stdcall FastOptmSimulate(HWND window, UINT message) {
  return WithManager([&](CZiptoManager& manager) {
    return PostOperation(manager, ManagerMessage::kFastOptmSimulate, window, message,
                         CZiptoManager::AnswerAbandonedSimulation);
  });
}

// ---- Preparing DoOptm --------------------------------------------------------------------------

BOOL __stdcall AddProcData(const ProcDataRecord* records, int count) {
  return PostChecked(ManagerMessage::kAddProcData, records, count, ToRunEntry);
}

BOOL __stdcall AddServiceData(const SvcDataRecord* records, int count) {
  return PostChecked(ManagerMessage::kAddServiceData, records, count, ToServiceEntry);
}

BOOL __stdcall AddSystemOptm(DWORD runFlags) {
  return Post(ManagerMessage::kAddSystemOptm, runFlags);
}

// ---- Programs, services and groups -------------------------------------------------------------

BOOL __stdcall GetAllData(HWND window, UINT message, DWORD options, BOOL gameMode) {
  return WithManager([&](CZiptoManager& manager) {
    const AllDataRequest request{{window, message}, options, gameMode != FALSE};
    return manager.Post(ManagerMessage::kGetAllData, BlockIn::kLParam,
                        std::make_unique<AllDataRequest>(request), WhenRefused::kFail,
                        CZiptoManager::AnswerAbandonedScan);
  });
}

AllDataBlock* __stdcall GetWin10Soft() {
  return WithManager([](CZiptoManager& manager) { return manager.GetWin10Soft(); });
}

BOOL __stdcall RegistInfoWnd() { return Post(ManagerMessage::kRegistInfoWnd); }

BOOL __stdcall UnregistInfoWnd() { return Post(ManagerMessage::kUnregistInfoWnd); }

IOptmItem* __stdcall GetOptmProcess(DWORD pid) {
  return WithManager([&](CZiptoManager& manager) { return manager.GetOptmProcess(pid); });
}

IOptmItem* __stdcall GetOptmService(const wchar_t* serviceName) {
  if (!serviceName) return nullptr;
  return WithManager([&](CZiptoManager& manager) { return manager.GetOptmService(serviceName); });
}

BOOL __stdcall QueryGroupInfo(const wchar_t* groupName, GroupInfoBlock* info) {
  if (!groupName || !info) return FALSE;
  return WithManager(
      [&](CZiptoManager& manager) { return manager.QueryGroupInfo(groupName, *info); });
}

IGroupInfo* __stdcall GetGroupInterface(const wchar_t* groupName) {
  if (!groupName) return nullptr;
  return WithManager([&](CZiptoManager& manager) { return manager.GetGroupInterface(groupName); });
}

void __stdcall KillProcess(const wchar_t* imagePath, const DWORD* pids, int count) {
  WithManager([&](CZiptoManager& manager) {
    const std::span ids = ArrayOrEmpty(pids, count);
    manager.KillProcess(std::wstring{TextOrEmpty(imagePath)}, {ids.begin(), ids.end()});
  });
}

BOOL __stdcall IsProcessRunningByName(const wchar_t* imageName) {
  return imageName && NoThrow(false, [&] { return IsProcessNameRunning(imageName); });
}

BOOL __stdcall GeDisplayNameByFilePath(const wchar_t* path, wchar_t* name, int capacity) {
  const std::span field = ArrayOrEmpty(name, capacity);
  if (!path || field.empty()) return FALSE;
  return NoThrow(false, [&] {
    const ProcessInfo program{.path = path};
    CopyToField(field, L"");
    const RulePtr rule = CCloudVerdictCache::Instance().LookupProcessVerdict(program).rule;
    if (rule) CopyToField(field, rule->name);
    return rule != nullptr;
  });
}

// ---- Programs left behind ----------------------------------------------------------------------

BOOL __stdcall SetGroupResidualState(DWORD state) {
  return WithManager([&](CZiptoManager& manager) {
    manager.SetGroupResidualState(state);
    return true;
  });
}

BOOL __stdcall RegistGroupResidualNotify(HWND window, UINT message) {
  return WithManager([&](CZiptoManager& manager) {
    manager.RegistGroupResidualNotify(window, message);
    return true;
  });
}

BOOL __stdcall DoOptmGroupResidual(BOOL close, const wchar_t* groupName, BOOL remember) {
  if (!groupName) return FALSE;
  return WithManager([&](CZiptoManager& manager) {
    return manager.DoOptmGroupResidual({close != FALSE, groupName, remember != FALSE});
  });
}

BOOL __stdcall SetAutoOptmGroupResidual(const wchar_t* groupName, int choice) {
  if (!groupName) return FALSE;
  return WithManager(
      [&](CZiptoManager& manager) { return manager.SetAutoOptmGroupResidual(groupName, choice); });
}

// ---- Load figures ------------------------------------------------------------------------------

BOOL __stdcall GetUnknownData(FigureKind kind, DWORD* figures) {
  return WithManager(
      [&](CZiptoManager& manager) { return manager.Load().GetUnknownData(kind, figures); });
}

BOOL __stdcall GetOutData(UsageFigures* figures) {
  return WithManager([&](CZiptoManager& manager) { return manager.Load().GetOutData(figures); });
}

void __stdcall SetSmartMode(BOOL on) {
  WithManager([&](CZiptoManager& manager) { manager.Load().OnSetSmartMode(on != FALSE); });
}

int __stdcall GetLevelByScore(int score) { return GetLoadLevel(score, GetTotalPhysMemory()); }

BOOL __stdcall IsLowConfig() { return NoThrow(false, IsLowConfigCached); }

// ---- Objects -----------------------------------------------------------------------------------

IBallInfo* __stdcall CreateBallInfo() { return Create<CBallInfo>(LoadOrNull); }

IOptmScanEngine* __stdcall CreateOptmScanEngine() { return Create<COptmScanEngine>(); }

IOptmScanEngine* __stdcall CreateUnistallScanEngine() { return Create<CUninstallScanEngine>(); }

IPerfResData* __stdcall CreateResDataSource() { return Create<CPerfResData>(); }

IPerfNetData* __stdcall CreateNetDataSource() { return Create<CNetPerfData>(); }

// ---- Modes and watched programs ----------------------------------------------------------------

void __stdcall GameModeChanged(DWORD mode) {
  WithManager([&](CZiptoManager& manager) { manager.OnGameModeChanged(mode); });
  NoThrow([&] { CExeEventSettings::Instance().OnGameModeChanged(mode); });
}

void __stdcall EduModeChanged(DWORD mode) {
  WithManager([&](CZiptoManager& manager) { manager.OnEduModeChanged(mode); });
}

void __stdcall TeenModeChanged(DWORD mode, HWND window) {
  NoThrow([&] {
    TeenMode::Instance().Set(mode, window);
    if (TeenMode::Instance().IsOn())
      Post(ManagerMessage::kTeenModeChanged, 0, 0, WhenRefused::kRetry);
  });
}

void __stdcall ResetExeStartInfo(HWND window) {
  NoThrow([&] { CExeStartWatchList::Instance().Reset(window); });
}

void __stdcall AddExeStartInfo(const IExeStartInfo* info) {
  NoThrow([&] { CExeStartWatchList::Instance().Add(info); });
}

// ---- Network -----------------------------------------------------------------------------------

BOOL __stdcall NMHttpGetBuffer(const wchar_t* url, BYTE** buffer, DWORD* size, DWORD timeoutMs) {
  return NoThrow(false, [&] { return HttpGetBuffer(url, buffer, size, timeoutMs, TasksOrNull()); });
}

BOOL __stdcall QueryFDGrayInfo(const char* itemName, DWORD timeoutMs, FdGrayInfoBlock* info) {
  return NoThrow(false, [&] { return RunFdGrayQuery(itemName, timeoutMs, info, TasksOrNull()); });
}

// ---- Freeing -----------------------------------------------------------------------------------

void __stdcall FreePointer(void* block) { ::operator delete(block); }

void __stdcall FreeSpeedData(void* block) { FreePointer(block); }

void __stdcall FreePOData(void* block) { FreePointer(block); }

void __stdcall FreePOCallbackData(void* block) { FreePointer(block); }

void __stdcall FreePointerArray(void* array) { ::operator delete[](array); }

void __stdcall FreeAllData(AllDataBlock* block) { FreeAllDataBlock(block); }

void __stdcall FreeProcData(ProcDataRecord* record) { FreeProcDataRecord(record); }

void __stdcall FreeProcessInfoData(ProcDataRecord* record) { FreeProcDataRecord(record); }

void __stdcall FreeHttpMemory(void* buffer) { FreeHttpBuffer(buffer); }

// ---- Kept for older hosts ----------------------------------------------------------------------

BOOL __stdcall RegistSpeedWnd(DWORD first, DWORD second) {
  return Post(ManagerMessage::kRegistSpeedWnd, first, static_cast<LPARAM>(second));
}

BOOL __stdcall RegistSpeedWnd2(DWORD first, DWORD second) {
  return Post(ManagerMessage::kRegistSpeedWnd2, first, static_cast<LPARAM>(second));
}

BOOL __stdcall AddAdProcData(const AdProcDataRecord* records, int count) {
  return PostChecked(ManagerMessage::kAddAdProcData, records, count,
                     [](const AdProcDataRecord& record) { return record; });
}

void __stdcall UnregistSpeedWnd() {}

void __stdcall UninitZipto() {}

void __stdcall UninitZipto2() {}

BOOL __stdcall UpdatePopRecord(DWORD, DWORD) { return FALSE; }
