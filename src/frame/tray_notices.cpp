#include "frame/tray_notices.h"

#include "base/no_throw.h"
#include "base/text.h"
#include "cloud/query_service.h"
#include "frame/manager.h"
#include "frame/teen_mode.h"
#include "optimise/white_lists.h"
#include "suite/snapshot_provider.h"
#include "suite/tray_plugin.h"

namespace kelozipto {
namespace {

TrayPlugin& Plugin() {
  static TrayPlugin& instance = *new TrayPlugin;
  return instance;
}

TeenVerdict JudgeNotice(const AdProcessNotice& notice, const CCloudQueryService& service) {
  if (!notice.isStart || !TeenMode::Instance().IsOn()) return TeenVerdict::kPassed;
  // The start finds the folders and loads the lists. Until then nothing at all would be permitted,
  // not even Windows itself.
  const CZiptoManager* const manager = CZiptoManager::Instance();
  if (!manager || !manager->IsInitialised()) return TeenVerdict::kPassed;

  const TeenWhiteLists lists{
      [](const std::wstring& path) { return CWhitePathList::GetInstance().Contains(path); },
      [](const std::wstring& path) { return CWhiteProgramList::GetInstance().Contains(path); }};
  return JudgeTeenStart(FieldText(notice.imagePathB), FieldText(notice.imagePathA),
                        service.GetFolders(), lists);
}

DWORD AnswerNotice(const AdProcessNotice& notice, CCloudQueryService& service) {
  const TeenVerdict verdict = JudgeNotice(notice, service);
  if (verdict == TeenVerdict::kPassed) {
    service.SubmitProcessEvent(notice);
    return kNoticePassed;
  }
  if (verdict == TeenVerdict::kFlaggedFromShell) {
    CZiptoManager::Instance()->Post(ManagerMessage::kForwardToTeenWindow, 0, 0,
                                    WhenRefused::kRetry);
  }
  return Plugin().FlaggedAnswer();
}

}  // namespace

bool AttachTrayInterface(IHostObject* host) {
  if (host) Plugin().Attach(*host, OnTrayProcessEvent, &CCloudQueryService::Instance());
  return CProcessSnapshotProvider::Instance().AttachADInterface(host);
}

BOOL __stdcall OnTrayProcessEvent(DWORD, const AdProcessNotice* notice, void* context,
                                  DWORD* answer, DWORD, DWORD) {
  if (!context) return FALSE;
  if (!notice) return TRUE;
  const DWORD word = NoThrow(kNoticePassed, [&] {
    return AnswerNotice(*notice, *static_cast<CCloudQueryService*>(context));
  });
  if (answer) *answer = word;
  return TRUE;
}

}  // namespace kelozipto
