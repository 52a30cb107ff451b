#include "frame/manager.h"

#include <windows.h>

#include <concepts>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/provider_records.h"
#include "optimise/white_lists.h"

namespace kelozipto {
namespace {

constexpr LRESULT kHandled = 0;

bool IsClosingMessage(UINT message) {
  return message == WM_CLOSE || message == WM_DESTROY || message == WM_NCDESTROY ||
         message == WM_QUIT;
}

// The numbers that the library posts to its window, and others that it keeps for itself.
bool IsPrivateMessage(UINT message) {
  using enum ManagerMessage;
  return message == static_cast<UINT>(kTeenModeChanged) ||
         message == static_cast<UINT>(kForwardToTeenWindow) ||
         (message >= static_cast<UINT>(kInit) && message < WM_APP);
}

// The block is freed afterwards, whatever the handler makes of it.
template <class Block>
void HandBlock(std::integral auto parameter, CZiptoManager& manager,
               void (CZiptoManager::*handler)(Block)) {
  const auto block = TakeBlock<std::remove_cvref_t<Block>>(parameter);
  if (block) (manager.*handler)(std::move(*block));
}

}  // namespace

std::optional<LRESULT> CZiptoManager::ProcessWindowMessage(UINT message, WPARAM wParam,
                                                           LPARAM lParam) {
  if (IsClosingMessage(message)) {
    if (!closingAllowed_) return kHandled;
    if (message != WM_DESTROY) return std::nullopt;
    PostQuitMessage(0);
  } else if (message == WM_TIMER) {
    OnTimer(static_cast<TimerId>(wParam));
  } else if (message == WM_COPYDATA) {
    // A posted one never comes this far (IsDispatchable).
    if (lParam != 0) OnCopyData(*reinterpret_cast<const COPYDATASTRUCT*>(lParam));
  } else if (!IsPrivateMessage(message)) {
    return std::nullopt;
  } else if (window_.Claim(message, wParam, lParam)) {
    // Anyone can post these numbers, with anything in them. A message that this process did not
    // post is left whole: nothing in it is read, freed or acted on.
    OnManagerMessage(static_cast<ManagerMessage>(message), wParam, lParam);
  }
  return kHandled;
}

void CZiptoManager::OnManagerMessage(ManagerMessage message, WPARAM wParam, LPARAM lParam) {
  using enum ManagerMessage;
  const ReplyTarget target{reinterpret_cast<HWND>(wParam), static_cast<UINT>(lParam)};

  switch (message) {
    case kInit: OnInit(); break;
    case kTerminate: OnTerminate(); break;
    case kQueuedWork: OnQueuedWork(); break;

    case kFastOptm: OnFastOptm(target); break;
    case kFastOptm2: OnFastOptm2(target); break;
    case kFastOptmForGameMode: OnFastOptmForGameMode(target); break;
    case kFastOptmSimulate: OnFastOptmSimulate(target); break;
    case kDoOptm: OnDoOptm(target); break;
    case kDoOptmGroupResidual:
      HandBlock(lParam, *this, &CZiptoManager::OnDoOptmGroupResidual);
      break;
    case kAddProcData: HandBlock(wParam, *this, &CZiptoManager::OnAddProcData); break;
    case kAddServiceData: HandBlock(wParam, *this, &CZiptoManager::OnAddServiceData); break;
    case kAddSystemOptm: OnAddSystemOptm(wParam); break;
    case kKillProcess: {
      const auto imagePath = TakeBlock<std::wstring>(wParam);
      const auto processes = TakeBlock<std::vector<ProcessIdentity>>(lParam);
      if (imagePath && processes) OnKillProcess(*imagePath, *processes);
      break;
    }
    case kItemOptimized: OnItemOptimized(TakeBlock<KillJobRecord>(wParam)); break;
    case kServiceTextJobDone:
    case kServiceListJobDone: OnServiceJobDone(); break;

    case kGetAllData: HandBlock(lParam, *this, &CZiptoManager::OnGetAllData); break;
    case kRegistInfoWnd: hostData_.infoWindowRegistered = true; break;
    case kUnregistInfoWnd: OnUnregistInfoWnd(); break;
    case kTeenModeChanged: CWhiteProgramList::GetInstance().Load(); break;
    case kForwardToTeenWindow: OnForwardToTeenWindow(); break;

    case kDiskWrite: diskIoMonitor_.AddWriteBytes(wParam, static_cast<DWORD>(lParam)); break;
    case kDiskRead: diskIoMonitor_.AddReadBytes(wParam, static_cast<DWORD>(lParam)); break;

    case kCopyDataCommand: HandBlock(lParam, *this, &CZiptoManager::OnCopyDataCommand); break;
    case kScanRequest: OnScanRequest(); break;
    case kResDataRequest: OnResDataRequest(); break;
    case kNetDataRequest: OnNetDataRequest(); break;
    case kItemOptimizeRequest: OnItemOptimizeRequest(); break;

    // Older hosts still ask for these; they have no effect.
    case kAddAdProcData: TakeBlock<std::vector<AdProcDataRecord>>(wParam); break;
    case kFreeBlock: ::operator delete(reinterpret_cast<void*>(wParam)); break;
    case kRegistSpeedWnd:
    case kRegistSpeedWnd2:
    case kUnused: break;
  }
}

}  // namespace kelozipto
