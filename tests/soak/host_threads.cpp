#include "soak/host_threads.h"

#include <algorithm>
#include <iterator>
#include <span>

#include "base/bytes.h"
#include "base/text.h"
#include "frame/host_blocks.h"
#include "frame/manager.h"
#include "model/provider_records.h"
#include "soak/population.h"

namespace kelozipto::test {
namespace {

constexpr UINT kAnswer = WM_APP;
constexpr DWORD kCollectAll = kCollectPrograms | kCollectServices;
// The library's clock races ahead, by up to a minute, while a request waits.
constexpr DWORD kProviderLimitMs = ToTimeout(10min);

template <class Code>
bool Is(const ReceivedMessage& message, Code code) {
  return message.wParam == static_cast<WPARAM>(code);
}

// Everything up to the message with that code, which is the last.
template <class Code>
RecordingWindow::Messages TakeUpTo(RecordingWindow& window, Code last) {
  auto messages = window.WaitForMatch([&](const auto& message) { return Is(message, last); });
  window.Clear();
  return messages;
}

AllDataPtr List(RecordingWindow& window, DWORD options, bool gameMode = false) {
  Require(GetAllData(window.Handle(), kAnswer, options, gameMode), "ask for the lists");
  AllDataPtr lists;
  for (const ReceivedMessage& message : TakeUpTo(window, AllDataReply::kFinished)) {
    if (Is(message, AllDataReply::kData)) lists.reset(message.Block<AllDataBlock>());
  }
  Require(lists != nullptr, "get the lists");
  return lists;
}

// Null is in order: another thread's scan may have replaced the items.
void ViewItem(const Held<IOptmItem>& item) {
  if (!item) return;
  Require(*item->GetName() && *item->GetPath() && item->GetDescription() && item->GetGroupName() &&
              item->GetIconPath(),
          "read an item's texts");
  for (const auto figure : {&IOptmItem::GetMemory, &IOptmItem::GetCpu, &IOptmItem::GetDiskIo,
                            &IOptmItem::GetNetTraffic, &IOptmItem::GetResponseTime}) {
    (*item.*figure)();
  }
  wchar_t text[MAX_PATH];
  DWORD size = std::size(text);
  item->GetProperty(ItemProperty::kAlertText, text, &size);
  item->SetChecked(!item->GetChecked());
}

void Scan(const Held<IOptmScanEngine>& engine, bool closesOne, Tally& tally) {
  Require(engine->Scan(kProviderLimitMs), "have the provider scan");
  for (DWORD index = 0; index < engine->GetCount(); ++index) {
    const Held<IOptmItem> item{engine->GetItem(index)};
    ViewItem(item);
    if (closesOne && index == 0) item->Optimize();
    ++tally.providedItems;
  }
}

template <class Reader>
void ReadHistory(const Held<Reader>& reader, Tally& tally) {
  Require(reader->Refresh(kProviderLimitMs), "fetch the provider's history");
  PerfDataItemRecord record{sizeof record};
  for (DWORD index = 0; reader->GetItem(index, &record); ++index) ++tally.historyRecords;
  reader->HasNewEntry(0, 0);
}

void ReportClosedWindow(const wchar_t* path) {
  ResidualCheckRequestBlock request{};
  CopyToField(request.path, path);
  SendCopyData(CZiptoManager::Instance()->Window(),
               static_cast<ULONG_PTR>(CopyDataCode::kResidualCheck), AsBytes(request), SMTO_BLOCK,
               kPatience);
}

struct WatchedStart final : IExeStartInfo {
  const wchar_t* GetPathPattern() const override { return L"player"; }
  const wchar_t* GetProduct() const override { return L""; }
  const wchar_t* GetSigner() const override { return L""; }
  const wchar_t* GetMessageText() const override { return L"The player has started"; }
};

}  // namespace

void ListViewer::Work(int minute) {
  if (minute % 3 != 0) return;
  RegistInfoWnd();
  const AllDataPtr lists =
      List(window_, minute % 5 == 0 ? kCollectAll : kCollectPrograms, minute % 4 == 0);
  for (const ProcDataRecord& program : std::span{lists->programs, lists->programCount}) {
    ViewItem(Held<IOptmItem>{GetOptmProcess(program.pid)});
    ViewGroup(program.extension);
    wchar_t name[32];
    GeDisplayNameByFilePath(program.path, name, std::size(name));
    ++tally_.programs;
  }
  for (const SvcDataRecord& service : std::span{lists->services, lists->serviceCount}) {
    ViewItem(Held<IOptmItem>{GetOptmService(service.name)});
    ++tally_.services;
  }
  FreeAllData(GetWin10Soft());
  UnregistInfoWnd();
}

void ListViewer::ViewGroup(const ProcDataExtBlock* extension) {
  if (!extension) return;
  GroupInfoBlock info{sizeof info};
  QueryGroupInfo(extension->groupName, &info);
  const Held<IGroupInfo> group{GetGroupInterface(extension->groupName)};
  if (group && *group->GetName() && *group->GetPath()) ++tally_.groups;
}

Optimiser::Optimiser(Tally& tally) : tally_(tally) {
  SetGroupResidualState(1);
  RegistGroupResidualNotify(residualWindow_.Handle(), kAnswer);
}

void Optimiser::Work(int minute) {
  const HWND window = window_.Handle();
  AnswerResidualNotices();
  // The check for programs left behind wants a minute without a run.
  switch (minute % 29) {
    case 0: return Follow(FastOptm(window, kAnswer));
    case 3: return Follow(FastOptm3(kTrimFileCache, window, kAnswer));
    case 6: return Follow(FastOptmForGameMode(window, kAnswer));
    case 9: return Simulate();
    case 12: return ReportClosedWindow(kOfficeProgram);
    case 20: return CloseListed();
    case 25: return KillOneListed();
  }
}

// A request is refused while the library closes what was left behind.
void Optimiser::Follow(BOOL started) {
  if (!started) return;
  for (const ReceivedMessage& message : TakeUpTo(window_, Progress::kFinished)) {
    if (Is(message, Progress::kProgram)) ++tally_.closed;
    if (!Is(message, Progress::kUnselectedCount)) FreePointer(message.Block<void>());
  }
}

void Optimiser::CloseListed() {
  const AllDataPtr lists = List(window_, kCollectAll);
  AddProcData(lists->programs, std::min<DWORD>(lists->programCount, 2));
  AddServiceData(lists->services, lists->serviceCount);
  AddSystemOptm(kRunClosePrograms | kRunStopServices | kRunTrimWorkingSets);
  Follow(DoOptm(window_.Handle(), kAnswer));
}

void Optimiser::Simulate() {
  if (!FastOptmSimulate(window_.Handle(), kAnswer)) return;
  FreePointer(TakeUpTo(window_, 0).front().Block<SimulationResult>());
}

void Optimiser::KillOneListed() {
  const AllDataPtr lists = List(window_, kCollectPrograms);
  if (lists->programCount > 0) KillProcess(lists->programs->path, &lists->programs->pid, 1);
}

void Optimiser::AnswerResidualNotices() {
  const RecordingWindow::Messages notices = residualWindow_.Received();
  residualWindow_.Clear();
  for (const ReceivedMessage& notice : notices) {
    FreePointer(notice.Block<ResidualStatusRecord>());
    if (!Is(notice, ResidualNotice::kFound)) continue;
    DoOptmGroupResidual(TRUE, kOfficeGroup, FALSE);
    ++tally_.leftBehind;
  }
}

void AskProvider(int minute, Tally& tally) {
  switch (minute % 20) {
    case 0: return Scan(Held<IOptmScanEngine>{CreateOptmScanEngine()}, minute % 40 == 0, tally);
    case 6: return ReadHistory(Held<IPerfResData>{CreateResDataSource()}, tally);
    case 10: return Scan(Held<IOptmScanEngine>{CreateUnistallScanEngine()}, false, tally);
    case 15: return ReadHistory(Held<IPerfNetData>{CreateNetDataSource()}, tally);
  }
}

void Desktop::Work(int minute) {
  if (minute % 10 == 0) ball_.reset(CreateBallInfo());
  const DWORD on = minute % 10 >= 8;
  for (const BallOption option :
       {BallOption::kPromptDiskBusy, BallOption::kPromptNetworkLoad, BallOption::kOwnCpuUsage,
        BallOption::kOwnDiskRates, BallOption::kNetworkRates}) {
    ball_->SetOption(option, &on, sizeof on);
  }
  ball_->Refresh();

  DWORD figures[7];
  UsageFigures usage{};
  Require(ball_->GetDisplayValue() <= 100 && GetUnknownData(FigureKind::kAll, figures) &&
              GetOutData(&usage),
          "read the load figures");
  IsProcessRunningByName(L"player.exe");

  SwitchModes(minute);
  if (minute % 10 == 0) Download();
  window_.Clear();
}

void Desktop::SwitchModes(int minute) {
  SetSmartMode(minute % 30 < 5);
  GameModeChanged(minute % 17 == 0);
  EduModeChanged(minute % 19 == 0);
  TeenModeChanged(minute % 23 == 22, window_.Handle());
  ResetExeStartInfo(window_.Handle());
  const WatchedStart watched;
  AddExeStartInfo(&watched);
}

void Desktop::Download() const {
  BYTE* body = nullptr;
  DWORD size = 0;
  Require(NMHttpGetBuffer(url_.c_str(), &body, &size, ToTimeout(kPatience)), "download");
  FreeHttpMemory(body);
  FdGrayInfoBlock release{};
  QueryFDGrayInfo("release", ToTimeout(kPatience), &release);
}

}  // namespace kelozipto::test
