#include "cloud/event_requests.h"
#include "frame/manager.h"
#include "frame/teen_mode.h"

namespace kelozipto {

void CZiptoManager::OnGameModeChanged(DWORD mode) {
  if (!gameMode_.Report(mode)) return;
  CEventRequestQueue::Instance().QueueRequestIfDue({EventRequestKind::kGameMode, mode});
}

void CZiptoManager::OnEduModeChanged(DWORD mode) {
  CEventRequestQueue::Instance().QueueRequestIfDue({EventRequestKind::kEduMode, mode});
}

void CZiptoManager::OnForwardToTeenWindow() {
  // The window's thread may be the one that waits for the stop, and would not answer.
  if (!stopping_) TeenMode::Instance().NotifyWindow();
}

}  // namespace kelozipto
