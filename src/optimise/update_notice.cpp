#include "optimise/update_notice.h"

#include <atomic>

#include "base/clock.h"
#include "base/files.h"
#include "suite/patchbell.h"

namespace kelozipto {
namespace {

constexpr auto kNoticeInterval = 60s;

// Starting at 0 keeps the first minute after boot free of notices.
constinit std::atomic<Tick> lastNotice;

}  // namespace

void LaunchPatchbell(const std::wstring& programPath, const RuleRecord& rule) {
  if (lastNotice.load().Elapsed() < kNoticeInterval || !FileExists(programPath)) return;
  StartPatchbell({rule.name, programPath, rule.softid});
  lastNotice = Tick::Now();
}

}  // namespace kelozipto
