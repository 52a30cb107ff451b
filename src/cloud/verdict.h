// What the verdict cache says about a program or a service, and the request that renews it. Plain
// values.
#pragma once

#include <string>

#include "model/cloud_request.h"
#include "model/rule_record.h"

namespace kelozipto {

struct Verdict {
  RulePtr rule;                // Null when the cloud has said nothing.
  bool needsRefresh = true;    // There is no rule, or it has grown stale.
  std::wstring refreshReason;  // Why it is stale.
};

// Sets "js.from" and "js.cache", and sets or clears "js.updatereason".
void SetVerdictParams(CloudRequestInfo& request, std::wstring from, const Verdict& verdict);

// A request with just those parameters.
CloudRequestInfo MakeVerdictRequest(
    std::wstring from, const Verdict& verdict,
    CloudRequestInfo::Kind kind = CloudRequestInfo::Kind::kUnlessAnswered);

}  // namespace kelozipto
