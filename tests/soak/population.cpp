#include "soak/population.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/paths.h"
#include "base/text.h"
#include "cloud/name_digest.h"
#include "cloud/query_service.h"
#include "cloud/scan_item_factory.h"
#include "frame/manager.h"
#include "kelozipto/kelozipto.h"
#include "model/prompt_record.h"
#include "model/provider_records.h"
#include "monitor/reported_names.h"
#include "support/processor_load.h"
#include "support/text_files.h"

namespace kelozipto::test {
namespace {

constexpr std::size_t kProgramsAtOnce = 12;
constexpr int kMinutesPerHour = 60;
constexpr int kBusyFromMinute = 20;
constexpr int kBusyUntilMinute = 25;

// The tray misses one start and one exit in so many.
constexpr int kMissedStart = 7;
constexpr int kMissedExit = 5;

// Serials in names have a fixed width, so that a name kept on the fiftieth day takes no more room
// than one kept on the first.
//
// A program without a file name has a new one each time. Without attributes it has no verdict.
struct Kind {
  const wchar_t* fileName;
  const char* attributes;
  const char* rules = "";
};

// They take turns, one a minute.
constexpr Kind kKinds[] = {
    {L"player.exe", "name='Player' adv='2' softid='11'", "<VOX adv='3'/><NET2>50</NET2>"},
    {L"helper.exe", "name='Helper' groupname='Office' groupsort='200' adv='2'"},
    {nullptr, nullptr},
    {L"updater.exe", "name='Updater' adv='3' gameadv='3' groupext='player.exe'", "<BTSP/>"},
    {L"adware.exe", "name='Adware' adv='6'"},
    {L"glutton.exe", "name='Glutton' adv='1'",
     "<MEM label='Large' des='It is large' adv='4'>1:1-2:1</MEM>"
     "<CPU label='Busy' des='It is busy' adv='4'>1:4</CPU><GDI>1000:4</GDI><IO>1:4</IO>"},
    {nullptr, "name='Novelty' adv='2'"},
    {L"herd.exe", "name='Herd' groupname='Herd' groupsort='100'",
     "<MULPROC label='Many' des='It runs many times' adv='4'>1:1</MULPROC>"},
    {nullptr, nullptr},
    {L"nagger.exe", "name='Nagger' adv='1' softid='12'",
     "<POP label='Pop-ups' des='It shows pop-ups' adv='4'/><DEAD label='Hung'/>"
     "<EXIT des='It has ended' adv='4' action='url:{http://127.0.0.1/}'/>"},
    {L"browser.exe", "name='Browser' adv='1' cache='0|5'"},
};

// Those of the fill. Each asks the cache to match its programs in another way, so that each of its
// maps fills up within the first day; every path is new, as one answered lately is not asked about
// again. Only the half of the programs that are not seen to end have a command line for the cache
// to learn, so that kind comes twice as often. A program with a verdict of its own has its own file
// name, as the cloud's stand-in answers by file name, and a software id of its own; a pattern that
// names a part of a path or command line ends, so that no later program matches it.
struct FillKind {
  const wchar_t* fileName;  // With %d for the serial of the program.
  const char* hitcache;
  const wchar_t* commandLineTail;
  bool ownVerdict;
  int perMinute;
};

constexpr FillKind kFillKinds[] = {
    {L"C:\\Fill\\%07d\\pathfill.exe", "{PEPATH}", L"", false, 5},
    {L"C:\\Fill\\%07d\\tailfill.exe", "{PEPATH}|-2", L"", false, 5},
    {L"C:\\Fill\\cmd%07d\\cmdfill%07d.exe", "{CMD}", L" --run=%07d", true, 10},
    {L"C:\\Fill\\part%07d\\partfill%07d.exe", "{PEPATH}*\\part%07d\\*", L"", true, 5},
    {L"C:\\Fill\\arg\\argfill%07d.exe", "{CMD}*--job=%07d;*", L" --job=%07d;", true, 5},
};

// A program's own verdict is there for as long as its question may wait.
constexpr int kOwnVerdictMinutes = 10;
constexpr std::int64_t kFirstRatedSoftId = 1'000'000;
constexpr int kFillServiceMinutes = 5;
constexpr int kFilledNamesPerMinute = 3;
constexpr int kFilledServicesPerMinute = 5;
constexpr wchar_t kFillServiceName[] = L"FillService";
constexpr int kFilledBundlesPerMinute = 2;
constexpr int kFirstFilledSoftId = 10'000'000;
constexpr wchar_t kFilledPromptText[] = L"Pop-ups";
// Long after a program or service with a new name is gone, the cloud's stand-in forgets its
// verdict, so that its folder stays small over weeks: each question looks for a file there.
constexpr int kPassingVerdictMinutes = 60;

std::wstring FillText(const wchar_t* pattern, int serial) {
  return Format(pattern, serial, serial);
}

// Software ids are told apart by kind and serial.
std::string FillVerdict(const FillKind& kind, int serial) {
  const auto kindIndex = static_cast<std::int64_t>(&kind - kFillKinds);
  return Format(
      "<reply><js name='Filler' adv='2' softid='%I64d' hitcache='%s'/></reply>",
      kFirstRatedSoftId + serial * static_cast<std::int64_t>(std::size(kFillKinds)) + kindIndex,
      CStringToUtf8(FillText(Utf8ToCString(kind.hitcache).c_str(), serial)).c_str());
}

// Answers the path of the program.
std::wstring PrepareFillProgram(const FillKind& kind, int serial) {
  std::wstring path = FillText(kind.fileName, serial);
  if (kind.ownVerdict) {
    GiveVerdict(FileNameOf(path), FillVerdict(kind, serial));
    const int stale = serial - kOwnVerdictMinutes * kind.perMinute;
    if (stale >= 0) TakeVerdict(FileNameOf(FillText(kind.fileName, stale)));
  }
  return path;
}

const Kind& KindOf(int minute) { return kKinds[minute % std::size(kKinds)]; }

// The verdict of a fixed file name holds in any folder, and that of a new one for its path alone.
std::string VerdictOf(const Kind& kind) {
  return Format("<reply><js %s hitcache='%s'><rule>%s</rule></js></reply>", kind.attributes,
                kind.fileName ? "{PEPATH}|-1" : "{PEPATH}", kind.rules);
}

HostedProcess NoticeOf(DWORD pid, const std::wstring& path) {
  return {pid, GetCurrentProcessId(), path, L'"' + path + L'"'};
}

}  // namespace

Population::Population(bool fill) : fill_(fill) {
  for (const Kind& kind : kKinds) {
    if (kind.fileName && kind.attributes) GiveVerdict(kind.fileName, VerdictOf(kind));
  }
  for (const FillKind& kind : kFillKinds) {
    if (!kind.ownVerdict) GiveVerdict(FileNameOf(kind.fileName), FillVerdict(kind, 0));
  }
  GiveVerdict(kFillServiceName,
              "<reply><js name='Filler' adv='2' hitcache='{PEPATH_SNAME}'/></reply>");
  GiveVerdict(L"office.exe", "<reply><js name='Office' groupname='Office' adv='1'/></reply>");
  Require(InitTrayInterface(&tray_), "attach the tray");
  ReportFleeting(kOfficeProgram);
}

Population::~Population() { InitTrayInterface(nullptr); }

void Population::Live(int minute) {
  const int ofHour = minute % kMinutesPerHour;
  SetProcessorLoad(ofHour >= kBusyFromMinute && ofHour < kBusyUntilMinute ? 100 : 0);

  if (programs_.size() == kProgramsAtOnce) EndOldestProgram(minute);
  StartProgram(minute);
  ReportFleeting(Format(L"C:\\Users\\Someone\\AppData\\Local\\Temp\\setup%07d.exe", minute));
  ReportFleeting(programs_.front().Path());
  if (fill_) Fill(minute);

  ForgetPassingVerdicts(minute);
  if (ofHour != 0 && !(fill_ && ofHour % kFillServiceMinutes == 0)) return;
  const std::wstring name = Format(L"Service%07d", minute);
  GivePassingVerdict(minute, name,
                     "<reply><js name='Service' adv='2' hitcache='{PEPATH_SNAME}'/></reply>");
  service_.emplace(name);
}

void Population::GivePassingVerdict(int minute, const std::wstring& name, std::string_view xml) {
  GiveVerdict(name, xml);
  passingVerdicts_.emplace_back(minute, name);
}

void Population::ForgetPassingVerdicts(int minute) {
  while (!passingVerdicts_.empty() &&
         minute - passingVerdicts_.front().first >= kPassingVerdictMinutes) {
    TakeVerdict(passingVerdicts_.front().second);
    passingVerdicts_.pop_front();
  }
}

void Population::StartProgram(int minute) {
  const Kind& kind = KindOf(minute);
  const std::wstring fileName = kind.fileName ? kind.fileName : Format(L"tool%07d.exe", minute);
  if (!kind.fileName && kind.attributes) GivePassingVerdict(minute, fileName, VerdictOf(kind));
  const IdleProgram& program =
      programs_.emplace_back(Format(L"C:\\Programs\\Version %07d\\%s", minute, fileName.c_str()));

  std::vector<HostedProcess> listed;
  for (const IdleProgram& each : programs_) listed.push_back(NoticeOf(each.Pid(), each.Path()));
  tray_.ListOnly(std::move(listed));
  if (minute % kMissedStart != 0) tray_.NotifyStart(NoticeOf(program.Pid(), program.Path()));
}

// Its file goes with it, so that the drive does not fill up over weeks.
void Population::EndOldestProgram(int minute) {
  const HostedProcess oldest = NoticeOf(programs_.front().Pid(), programs_.front().Path());
  programs_.pop_front();
  if (minute % kMissedExit != 0) tray_.NotifyExit(oldest);
  DeleteFileW(oldest.imagePath.c_str());
  RemoveDirectoryW(FolderOf(oldest.imagePath).c_str());
}

// A process that is gone before anyone can look at it. Wine soon reuses real ids; these are new.
void Population::ReportFleeting(const std::wstring& path) {
  ReportFleeting(path, L'"' + path + L'"', (lastFleetingPid_ + 4) % kMissedExit != 0);
}

void Population::ReportFleeting(const std::wstring& path, const std::wstring& commandLine,
                                bool exits) {
  lastFleetingPid_ += 4;
  const HostedProcess process{lastFleetingPid_, GetCurrentProcessId(), path, commandLine};
  tray_.NotifyStart(process);
  if (exits) tray_.NotifyExit(process);
}

// Half of them are never seen to end, so that the cache learns their command lines; the group
// table forgets them at its next scan.
void Population::Fill(int minute) {
  for (const FillKind& kind : kFillKinds) {
    for (int index = 0; index < kind.perMinute; ++index) {
      const int serial = minute * kind.perMinute + index;
      const std::wstring path = PrepareFillProgram(kind, serial);
      ReportFleeting(path, L'"' + path + L'"' + FillText(kind.commandLineTail, serial), serial % 2);
    }
  }
  FillNames(minute);
  FillServices(minute);
  FillPrompts(minute);
}

// A prompt as a rule raises it for a program that lives on, one a minute.
void Population::FillPrompts(int minute) {
  PromptRecord prompt{.size = sizeof prompt, .type = PromptType::kRule};
  CopyToField(prompt.text, kFilledPromptText);
  CopyToField(prompt.path, Format(L"C:\\Fill\\prompted\\%07d\\nagger.exe", minute));
  prompt.pid = kFirstFilledPromptPid + static_cast<DWORD>(minute);
  CZiptoManager::Instance()->Notifier().Send(prompt);
}

// Services as the service enumerator would ask about them. Real ones take too long to come and go
// at this rate; their image paths are new, and with them the patterns that the cache matches.
void Population::FillServices(int minute) {
  CCloudQueryService& cloud = CCloudQueryService::Instance();
  CloudRequestInfo request;
  SetCloudRequestParam(request, L"js.from", L"updatehostproc");
  for (int index = 0; index < kFilledServicesPerMinute; ++index) {
    const ServiceRecord service{.name = kFillServiceName,
                                .imagePath = Format(L"C:\\Fill\\services\\%07d\\fillsvc.exe",
                                                    minute * kFilledServicesPerMinute + index)};
    cloud.QueueScanItem(MakeServiceQueryItem(service, request));
  }
  cloud.Wake();
}

// What the library remembers of programs that it met in other ways: those reported for their
// load, the digests of their names and those installed along with another.
void Population::FillNames(int minute) {
  static constexpr LoadKind kLoads[] = {LoadKind::kCpu, LoadKind::kIo, LoadKind::kMemory};
  for (int index = 0; index < kFilledNamesPerMinute; ++index) {
    const std::wstring name = Format(L"busy%07d.exe", minute * kFilledNamesPerMinute + index);
    GetReportedNames().Add(kLoads[index % std::size(kLoads)], name);
    GetStatNameDigest(name);
  }
  for (int index = 0; index < kFilledBundlesPerMinute; ++index) {
    BundleEventBlock event{BundleEventKind::kInstalledAlong};
    CopyToField(event.recordId,
                Format(L"%d", kFirstFilledSoftId + minute * kFilledBundlesPerMinute + index));
    SendCopyData(CZiptoManager::Instance()->Window(),
                 static_cast<ULONG_PTR>(CopyDataCode::kBundleEvent), AsBytes(event), SMTO_BLOCK,
                 kPatience);
  }
}

}  // namespace kelozipto::test
