// The steps that programs and services go through alike: finding the rule or asking the cloud for
// it, and rating the item by that rule. Any thread.
#pragma once

#include <functional>
#include <string>

#include "cloud/verdict.h"
#include "model/cloud_request.h"
#include "model/process_info.h"
#include "optimise/group_record.h"
#include "optimise/keep_or_close.h"
#include "optimise/optimise.h"
#include "optimise/optm_item.h"
#include "optimise/scan_options.h"

namespace kelozipto {

// What a scan tells the cloud about where its questions come from.
struct QueryOrigin {
  const wchar_t* heldRule;  // The group table holds a rule, which has grown stale.
  const wchar_t* lookedUp;  // The verdict cache has none, or a stale one.
  CloudRequestInfo::Kind kind = CloudRequestInfo::Kind::kUnlessAnswered;
};

// The rule that `held` carries, else the one that `lookUp` finds, else null. `ask` gets the request
// for a rule that is missing or stale.
RulePtr FindRuleOrAsk(const Engine& engine, const OptmItemData* held, const QueryOrigin& origin,
                      const std::function<Verdict()>& lookUp,
                      const std::function<void(CloudRequestInfo)>& ask);

// Sets "js.once" to agree with the request's kind.
void SetOnceParam(CloudRequestInfo& request);

struct ScanPlan {
  ScanOptions options;
  QueryOrigin origin;
  // A scan for one group takes only the members of that group, and applies no resource blocks.
  const std::wstring* groupName = nullptr;

  static ScanPlan ForGroup(const std::wstring& groupName, CGroupInfoMap* groups,
                           QueryOrigin origin) {
    return {{.keepAll = true, .groups = groups}, origin, &groupName};
  }

  bool Takes(const RuleRecord& rule) const;
};

// What tells the rating of a program from that of a service.
struct RatingSubject {
  const ProcessInfo& process;  // As LiveSubject takes it.
  const GroupRecord& record;
  std::wstring owner;
  decltype(EvaluateProcessRules)& evaluateConditions;
};

// Gives an item that has its rule the reason, levels, figures and texts that follow from it, and
// adds it to its group. False when the scan leaves the item out.
bool RateItem(const Engine& engine, const ScanPlan& plan, const RatingSubject& subject,
              OptmItemData& item);

// The level that the resource blocks give the item under the present load; 0 without a rule.
int RateUnderPresentLoad(const Engine& engine, const OptmItemData& item, const std::wstring& owner);

}  // namespace kelozipto
