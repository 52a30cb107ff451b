#include "cloud/netmon_notifier.h"

#include "base/bytes.h"
#include "base/text.h"
#include "base/window.h"
#include "model/suite_windows.h"

namespace kelozipto {
namespace {

constexpr auto kThrottleInterval = 8h;
constexpr auto kSendLimit = 1s;

// The prompts that offer to start a program or to open a page.
bool IsThrottled(PromptType type) {
  return type >= PromptType::kCpuAction && type <= PromptType::kStyle5;
}

}  // namespace

void CNetmonNotifier::Send(const PromptRecord& prompt) {
  if (!Admit(prompt)) return;
  SendCopyData(FindWindowW(kNetmonMainWindowClass, nullptr), kNetmonPromptNotice, AsBytes(prompt),
               SMTO_BLOCK, kSendLimit);
}

bool CNetmonNotifier::Admit(const PromptRecord& prompt) {
  const auto history = history_.Lock();
  if (IsThrottled(prompt.type)) {
    if (history->lastThrottled && history->lastThrottled->Elapsed() < kThrottleInterval) {
      return false;
    }
    history->lastThrottled = Tick::Now();
  }
  return history->sent.Insert({prompt.pid, FieldText(prompt.text)});
}

}  // namespace kelozipto
