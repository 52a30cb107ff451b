// Calls every export and every operation of the host's interfaces, on real objects.
//
// usage: msvc_client MISALIGNMENT

#include <windows.h>

#include "kelozipto/kelozipto.h"
#include "msvc_client/checked_call.h"
#include "msvc_client/desktop.h"
#include "msvc_client/report.h"

namespace kelozipto::client {
namespace {

constexpr DWORD kTimeLimitMs = 60'000;
constexpr DWORD kHighestLevel = 2;
constexpr DWORD kUnwritten = 0xFFFF'FFFF;
constexpr wchar_t kNoticeText[] = L"the player has started";

HWND window;

bool Same(const wchar_t* a, const wchar_t* b) { return _wcsicmp(a, b) == 0; }
bool IsPercentage(DWORD figure) { return figure <= 100; }

template <class Block>
Block* AwaitBlock(auto code) {
  auto* block = reinterpret_cast<Block*>(AwaitReply(static_cast<WPARAM>(code)));
  REQUIRE(block);
  return block;
}

// ---- Lists and items

// Null unless the lists are just this program and the service.
AllDataBlock* ListIfComplete(const Program& program) {
  REQUIRE(CALL(GetAllData, window, kReply, kCollectPrograms | kCollectServices, FALSE));
  auto* lists = AwaitBlock<AllDataBlock>(AllDataReply::kData);
  AwaitReply(static_cast<WPARAM>(AllDataReply::kFinished));
  if (lists->programCount == 1 && lists->programs->pid == program.pid && lists->serviceCount == 1) {
    return lists;
  }
  CALL(FreeAllData, lists);
  return nullptr;
}

AllDataBlock* AwaitLists(const Program& program) {
  AllDataBlock* lists = nullptr;
  WAIT_UNTIL(lists = ListIfComplete(program));
  return lists;
}

Program StartListedProgram() {
  const Program program = StartProgram();
  CALL(FreeAllData, AwaitLists(program));
  return program;
}

void UseProgramItem(IOptmItem* item, const Program& program) {
  REQUIRE(item);
  REQUIRE(CALL_ON(item, GetType) == ItemType::kProcess);
  REQUIRE(CALL_ON(item, GetFlags) == (kItemScanned | kItemNonCheck));
  REQUIRE(CALL_ON(item, GetId) == program.pid);
  REQUIRE(CALL_ON(item, GetParentPid) == GetCurrentProcessId());
  const Reason reason = CALL_ON(item, GetReason);
  REQUIRE(reason == Reason::kNone || reason == Reason::kAdvised);
  REQUIRE(Same(CALL_ON(item, GetName), kProgramName));
  REQUIRE(Same(CALL_ON(item, GetDescription), kDisplayName));
  REQUIRE(Same(CALL_ON(item, GetPath), kProgramPath));
  REQUIRE(Same(CALL_ON(item, GetGroupName), kGroupName));
  REQUIRE(Same(CALL_ON(item, GetIconPath), L""));
  REQUIRE(CALL_ON(item, GetMemory) < 1u << 30);
  REQUIRE(IsPercentage(CALL_ON(item, GetCpu)));
  REQUIRE(CALL_ON(item, GetDiskIo) == 0);
  REQUIRE(CALL_ON(item, GetNetTraffic) == 0);
  REQUIRE(CALL_ON(item, GetResponseTime) == 0);
  REQUIRE(CALL_ON(item, SetChecked, -5) == -5 && CALL_ON(item, GetChecked) == -5);

  DWORD category = 0, size = sizeof category;
  REQUIRE(CALL_ON(item, GetProperty, ItemProperty::kCategory, &category, &size));
  REQUIRE(category == kCategory);
  wchar_t alert[32];
  size = sizeof alert / sizeof *alert;
  REQUIRE(CALL_ON(item, GetProperty, ItemProperty::kAlertText, alert, &size));
  REQUIRE(Same(alert, kAlertText));

  REQUIRE(CALL_ON(item, AddRef) == 2);
  CALL_ON(item, Release);
  REQUIRE(CALL_ON(item, Optimize));
  CALL_ON(item, Release);
  WAIT_UNTIL(program.HasEnded());
}

void UseGroup() {
  GroupInfoBlock info{sizeof info};
  REQUIRE(CALL(QueryGroupInfo, kGroupName, &info));
  REQUIRE(info.highSort && Same(info.name, kGroupName) && Same(info.path, kProgramPath));

  IGroupInfo* const group = CALL(GetGroupInterface, kGroupName);
  REQUIRE(group);
  REQUIRE(CALL_ON(group, IsHighSortGroup) == TRUE);
  REQUIRE(Same(CALL_ON(group, GetName), kGroupName));
  REQUIRE(Same(CALL_ON(group, GetPath), kProgramPath));
  REQUIRE(CALL_ON(group, IsChecked) == TRUE);
  REQUIRE(CALL_ON(group, GetNonCheck) == 7);
  REQUIRE(CALL_ON(group, Reserved, 1, 2, 3) == 0);
  REQUIRE(CALL_ON(group, AddRef) == 3);  // The library holds one.
  CALL_ON(group, Release);
  CALL_ON(group, Release);
}

void UseLists() {
  REQUIRE(CALL(RegistInfoWnd));
  const Program program = StartListedProgram();
  REQUIRE(CALL(IsProcessRunningByName, kProgramName) == TRUE);
  REQUIRE(CALL(IsProcessRunningByName, L"absent.exe") == FALSE);

  wchar_t name[32];
  REQUIRE(CALL(GeDisplayNameByFilePath, kProgramPath, name, 32) && Same(name, kDisplayName));

  AllDataBlock* const win10Soft = CALL(GetWin10Soft);
  REQUIRE(win10Soft && win10Soft->programCount == 0 && !win10Soft->fromScan);
  CALL(FreeAllData, win10Soft);

  IOptmItem* const service = CALL(GetOptmService, kServiceName);
  REQUIRE(service && CALL_ON(service, GetType) == ItemType::kService);
  REQUIRE(Same(CALL_ON(service, GetName), kServiceName));
  CALL_ON(service, Release);

  UseGroup();
  UseProgramItem(CALL(GetOptmProcess, program.pid), program);
  REQUIRE(CALL(UnregistInfoWnd));
}

// ---- The provider's readers

// Releases the engine. Null when its scan did not find the program.
IOptmItem* ScanFor(IOptmScanEngine* engine, const Program& program) {
  REQUIRE(engine && CALL_ON(engine, Scan, kTimeLimitMs) == TRUE);
  REQUIRE(IsPercentage(CALL_ON(engine, GetScore)));
  REQUIRE(CALL_ON(engine, GetLevel) <= kHighestLevel);
  REQUIRE(CALL_ON(engine, GetSmartMode) == FALSE);

  const DWORD count = CALL_ON(engine, GetCount);
  REQUIRE(!CALL_ON(engine, GetItem, count));
  IOptmItem* found = nullptr;
  for (DWORD index = 0; index < count; ++index) {
    IOptmItem* const item = CALL_ON(engine, GetItem, index);
    if (CALL_ON(item, GetId) == program.pid) {
      found = item;
    } else {
      CALL_ON(item, Release);
    }
  }
  CALL_ON(engine, Release);
  return found;
}

void UseScanEngines() {
  const Program program = StartListedProgram();
  REQUIRE(!ScanFor(CALL(CreateUnistallScanEngine), program));
  UseProgramItem(ScanFor(CALL(CreateOptmScanEngine), program), program);
}

// Releases the reader, and answers its newest record.
template <class Reader>
PerfDataItemRecord ReadHistory(Reader* reader, PerfDataType type) {
  const bool isLoad = type == PerfDataType::kResource;
  REQUIRE(reader && CALL_ON(reader, Refresh, kTimeLimitMs) == TRUE);
  const DWORD count = CALL_ON(reader, GetCount);
  PerfDataItemRecord newest{sizeof newest};
  REQUIRE(CALL_ON(reader, GetItem, count - 1, &newest) && newest.type == type);
  REQUIRE(CALL_ON(reader, GetHeaderValue1) ==
          (isLoad ? newest.resource.score : newest.network.traffic));
  REQUIRE(CALL_ON(reader, GetHeaderValue2) == (isLoad ? newest.resource.level : 0));
  REQUIRE(CALL_ON(reader, HasNewEntry, 0, 0x7FFF'FFFF) == FALSE);
  REQUIRE(CALL_ON(reader, Reserved, 1, 2, 3) == 0);
  REQUIRE(CALL_ON(reader, QueryFeature, 1) == isLoad);
  CALL_ON(reader, Release);
  return newest;
}

// The first record comes with the library's 59th tick.
bool HasMinuteOnRecord() {
  auto* const reader = CALL(CreateResDataSource);
  const bool has =
      reader && CALL_ON(reader, Refresh, kTimeLimitMs) && CALL_ON(reader, GetCount) > 0;
  if (reader) CALL_ON(reader, Release);
  return has;
}

void UseHistories() {
  PassMinute();
  WAIT_UNTIL(HasMinuteOnRecord());
  const auto load = ReadHistory(CALL(CreateResDataSource), PerfDataType::kResource);
  REQUIRE(IsPercentage(load.resource.score) && load.resource.localTime.dwHighDateTime != 0);
  const auto traffic = ReadHistory(CALL(CreateNetDataSource), PerfDataType::kNetwork);
  REQUIRE(traffic.network.traffic == kFirstRate / 1024);
}

// ---- Load figures

void UseFigures() {
  FigureSet all{.memoryLoad = kUnwritten};
  REQUIRE(CALL(GetUnknownData, FigureKind::kAll, &all.highCpu) && IsPercentage(all.memoryLoad));
  UsageFigures usage{.memoryLoad = kUnwritten};
  REQUIRE(CALL(GetOutData, &usage) && IsPercentage(usage.memoryLoad));
  REQUIRE(CALL(GetLevelByScore, 0) == 0 && CALL(GetLevelByScore, 100) == kHighestLevel);
  const BOOL isLowEnd = CALL(IsLowConfig);
  REQUIRE(isLowEnd == FALSE || isLowEnd == TRUE);
}

void UseBall() {
  IBallInfo* const ball = CALL(CreateBallInfo);
  REQUIRE(ball);
  DWORD on = TRUE;
  CALL_ON(ball, SetOption, BallOption::kNetworkRates, &on, sizeof on);
  REQUIRE(CALL_ON(ball, GetOption, BallOption::kNetworkRates, &on, sizeof on) == FALSE);
  CALL(SetSmartMode, TRUE);
  CALL_ON(ball, Refresh);
  CALL(SetSmartMode, FALSE);

  REQUIRE(CALL_ON(ball, GetSmartMode) == TRUE && CALL_ON(ball, IsScoreDisplayed) == TRUE);
  REQUIRE(IsPercentage(CALL_ON(ball, GetDisplayValue)));
  REQUIRE(CALL_ON(ball, GetDisplayLevel) <= kHighestLevel);
  REQUIRE(CALL_ON(ball, GetHighIoFlag) == FALSE);
  const BOOL isCpuBusy = CALL_ON(ball, GetHighCpuFlag);
  REQUIRE(isCpuBusy == FALSE || isCpuBusy == TRUE);
  REQUIRE(IsPercentage(CALL_ON(ball, GetCpuUsage)));
  REQUIRE(IsPercentage(CALL_ON(ball, GetMemoryUsage)));
  REQUIRE(CALL_ON(ball, GetMemoryLevel) <= kHighestLevel);
  REQUIRE(IsPercentage(CALL_ON(ball, GetNetworkLoad)));
  REQUIRE(IsPercentage(CALL_ON(ball, GetDiskBusy)));

  DWORD first = kUnwritten, second = kUnwritten;
  CALL_ON(ball, GetDiskIoRates, &first, &second);
  REQUIRE(first != kUnwritten && second != kUnwritten);
  REQUIRE(CALL_ON(ball, HasNetworkData) == TRUE);
  CALL_ON(ball, GetNetworkRates, &first, &second);
  REQUIRE(first == kFirstRate && second == kSecondRate);
  CALL_ON(ball, Release);
}

// ---- Calls back into the host

// Its texts are members, so they are found only through the right `this`.
class WatchedStart final : public IExeStartInfo {
 public:
  const wchar_t* GetPathPattern() const override { return texts_[0]; }
  const wchar_t* GetProduct() const override { return texts_[1]; }
  const wchar_t* GetSigner() const override { return texts_[2]; }
  const wchar_t* GetMessageText() const override { return texts_[3]; }

 private:
  const wchar_t* texts_[4] = {L"programs/player", L"Sample Product", L"", kNoticeText};
};

void UseStartNotice() {
  REQUIRE(CALL(InitTrayInterface, Tray()) == FALSE);  // This tray has no process list.
  CALL(ResetExeStartInfo, window);
  const WatchedStart watched;
  CALL(AddExeStartInfo, &watched);

  const Program program = StartListedProgram();
  ReportStart(program);
  WAIT_UNTIL(Same(LastStartNotice(), kNoticeText));

  CALL(KillProcess, kProgramPath, &program.pid, 1);
  WAIT_UNTIL(program.HasEnded());
}

// ---- Runs

MemoryReport* AwaitEnd(BOOL accepted) {
  REQUIRE(accepted == TRUE);
  auto* report = AwaitBlock<MemoryReport>(Progress::kFinished);
  REQUIRE(report->availableBefore != 0 && report->availableAfter != 0);
  return report;
}

void UsePreparedRun() {
  const Program program = StartProgram();
  AllDataBlock* const lists = AwaitLists(program);
  REQUIRE(Same(lists->programs->extension->groupName, kGroupName));
  REQUIRE(CALL(AddProcData, lists->programs, 1) && CALL(AddServiceData, lists->services, 1));
  CALL(FreeAllData, lists);

  REQUIRE(CALL(AddSystemOptm, kRunClosePrograms | kRunStopServices));
  const BOOL accepted = CALL(DoOptm, window, kReply);
  auto* const closed = AwaitBlock<OptmItemEntry>(Progress::kProgram);
  auto* const stopped = AwaitBlock<OptmItemEntry>(Progress::kService);
  REQUIRE(closed->pid == program.pid && Same(closed->path, kProgramPath));
  REQUIRE(stopped->pid == kHostServicePid && Same(stopped->name, kServiceName));
  CALL(FreePOData, closed);
  CALL(FreePOCallbackData, stopped);
  CALL(FreeSpeedData, AwaitEnd(accepted));
  WAIT_UNTIL(program.HasEnded());
}

void UseOtherRuns() {
  CALL(FreePointer, AwaitEnd(CALL(DoOptm3, kTrimFileCache, window, kReply)));
  CALL(FreePointer, AwaitEnd(CALL(FastOptm, window, kReply)));
  CALL(FreePointer, AwaitEnd(CALL(FastOptm2, window, kReply)));
  CALL(FreePointer, AwaitEnd(CALL(FastOptm3, kTrimFileCache, window, kReply)));
  CALL(FreePointer, AwaitEnd(CALL(FastOptmForGameMode, window, kReply)));
  CALL(FreePointer, AwaitEnd(CALL(FastOptmForGameMode3, kTrimFileCache, window, kReply)));

  REQUIRE(CALL(FastOptmSimulate, window, kReply));
  auto* const simulation = AwaitBlock<SimulationResult>(0);
  REQUIRE(simulation->programCount == 0);
  CALL(FreePointer, simulation);
}

// ---- The rest

void UseNetwork() {
  wchar_t port[8] = {}, url[64];
  REQUIRE(GetEnvironmentVariableW(L"CLOUD_SERVER_PORT", port, 8));
  wsprintfW(url, L"http://127.0.0.1:%s/control/settings", port);
  BYTE* body = nullptr;
  DWORD size = 0;
  REQUIRE(CALL(NMHttpGetBuffer, url, &body, &size, kTimeLimitMs));
  const auto* text = reinterpret_cast<const char*>(body);
  REQUIRE(size == strlen(text) + 1 && strncmp(text, "[endpoints]", 11) == 0);
  CALL(FreeHttpMemory, body);

  // No endpoint is set, and a service that cannot be reached counts as switched on.
  FdGrayInfoBlock release{.cabVersion = 1};
  REQUIRE(CALL(QueryFDGrayInfo, "item", kTimeLimitMs, &release));
  REQUIRE(release.online == TRUE && release.cabVersion == 0);
}

void UseSwitches() {
  REQUIRE(CALL(SetGroupResidualState, 1) && CALL(RegistGroupResidualNotify, window, kReply));
  REQUIRE(CALL(SetAutoOptmGroupResidual, kGroupName, static_cast<int>(ResidualChoice::kAsk)));
  REQUIRE(CALL(DoOptmGroupResidual, TRUE, kGroupName, FALSE) == FALSE);  // Nothing was asked.
  CALL(GameModeChanged, 0);
  CALL(EduModeChanged, 0);
  CALL(TeenModeChanged, 0, window);
}

void UseExportsOfOlderHosts() {
  const AdProcDataRecord record{.checked = TRUE};
  REQUIRE(CALL(AddAdProcData, &record, 1));
  REQUIRE(CALL(RegistSpeedWnd, 1, 2) && CALL(RegistSpeedWnd2, 1, 2));
  REQUIRE(CALL(UpdatePopRecord, 1, 2) == FALSE);
  CALL(UnregistSpeedWnd);
  CALL(UninitZipto);
  CALL(UninitZipto2);

  // The library hands out nothing that these would free.
  CALL(FreePointerArray, nullptr);
  CALL(FreeProcData, nullptr);
  CALL(FreeProcessInfoData, nullptr);
}

}  // namespace

extern "C" [[noreturn]] void Start() {
  SetMisalignment(_wtoi(wcsrchr(GetCommandLineW(), L' ')));
  window = SetUpDesktop();
  REQUIRE(CALL(InitZipto) == TRUE);

  UseLists();
  UseScanEngines();
  UseHistories();
  UseFigures();
  UseBall();
  UseStartNotice();
  UsePreparedRun();
  UseOtherRuns();
  UseNetwork();
  UseSwitches();
  UseExportsOfOlderHosts();

  CALL(TerminateZipto);
  REQUIRE(CALL(FastOptm, window, kReply) == FALSE);
  RequireEveryExportCalled();
  Finish();
}

}  // namespace kelozipto::client
