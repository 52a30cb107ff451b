// The condition blocks of a rule: the circumstances in which a program or a service is rated by a
// block's own level, or offered for a reason. The first block that applies decides. Pure functions,
// for any thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "kelozipto/records.h"
#include "model/rule_record.h"

namespace kelozipto {

// The circumstances of one program or service. Each is asked for only when a block depends on it.
class IConditions {
 public:
  virtual bool HasVisibleWindow() const = 0;
  virtual bool HasHungWindow() const = 0;
  virtual bool IsWireless() const = 0;
  // Its second traffic rate, in bytes a second; nothing when the driver does not know it.
  virtual std::optional<std::uint64_t> SecondRate() const = 0;
  virtual bool IsPlayingSound() const = 0;
  virtual bool IsRecentBundleItem(std::int64_t softId) const = 0;
  virtual bool IsStartupItemWhileBooting() const = 0;
  // In milliseconds; nothing unless its windows answer slowly enough to count.
  virtual std::optional<DWORD> SlowResponseTime() const = 0;

 protected:
  ~IConditions() = default;
};

struct KeepOrClose {
  Reason reason = Reason::kNone;
  int actionLevel = kNoLevel;  // From 0 on it replaces the rule's level.
  DWORD responseTime = 0;      // Milliseconds, with Reason::kSlowResponse.
};

// The action level is the one that the deciding block gives itself, if any.
KeepOrClose EvaluateProcessRules(const RuleRecord& rule, const IConditions& program, bool gameMode);

// The action level is the deciding block's, also where that is only the rule's.
KeepOrClose EvaluateServiceRules(const RuleRecord& rule, const IConditions& service, bool gameMode);

}  // namespace kelozipto
