#include "optimise/pending_work.h"

#include <utility>

namespace kelozipto {
namespace {

// From the start of a host process until its services can be listed.
constexpr auto kServiceStartTime = 2000ms;

}  // namespace

void PendingWork::StorePrompt(const PromptRecord& prompt) {
  *pendingPrompt_.Lock() = prompt;
  flag_ = true;
}

void PendingWork::StampServiceHost(DWORD pid) {
  delayServicePids_.Lock()->insert_or_assign(pid, Tick::Now());
  flag_ = true;
}

std::optional<PromptRecord> PendingWork::TakePrompt() {
  return std::exchange(*pendingPrompt_.Lock(), std::nullopt);
}

std::vector<DWORD> PendingWork::TakeSettledServiceHosts() {
  std::vector<DWORD> settled;
  const auto stamps = delayServicePids_.Lock();
  for (const auto& [pid, stamp] : *stamps) {
    if (stamp.Elapsed() >= kServiceStartTime) settled.push_back(pid);
  }
  for (const DWORD pid : settled) stamps->erase(pid);
  if (!stamps->empty()) flag_ = true;
  return settled;
}

}  // namespace kelozipto
