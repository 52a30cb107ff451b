#include "monitor/game_mode.h"

#include "base/clock.h"
#include "base/system_facts.h"

namespace kelozipto {
namespace {

constexpr auto kAnswerLifetime = 30s;

enum class Answer : DWORD { kNone, kOff, kOn };

struct KeptAnswer {
  Answer answer = Answer::kNone;
  Tick takenAt;
};

// Callers that find it stale at the same moment each ask once, which is cheaper than a lock that
// would be held while a message is sent.
std::atomic<KeptAnswer> keptAnswer;
static_assert(decltype(keptAnswer)::is_always_lock_free);

}  // namespace

bool IsGameModeOnCached() {
  KeptAnswer kept = keptAnswer;
  if (kept.answer == Answer::kNone || kept.takenAt.Elapsed() >= kAnswerLifetime) {
    kept = {QueryWardexGameMode() ? Answer::kOn : Answer::kOff, Tick::Now()};
    keptAnswer = kept;
  }
  return kept.answer == Answer::kOn;
}

bool GameMode::Report(DWORD mode) {
  const bool changed = mode_.exchange(mode) != mode;
  reported_ = true;
  return changed;
}

}  // namespace kelozipto
