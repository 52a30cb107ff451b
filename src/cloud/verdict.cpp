#include "cloud/verdict.h"

#include <utility>

namespace kelozipto {

void SetVerdictParams(CloudRequestInfo& request, std::wstring from, const Verdict& verdict) {
  SetCloudRequestParam(request, L"js.from", std::move(from));
  SetCloudRequestParam(request, L"js.cache", verdict.rule ? L"1" : L"0");
  // A scan uses one request for many programs, and must not pass one's reason on to the next.
  request.params.erase(L"js.updatereason");
  if (!verdict.refreshReason.empty()) {
    SetCloudRequestParam(request, L"js.updatereason", verdict.refreshReason);
  }
}

CloudRequestInfo MakeVerdictRequest(std::wstring from, const Verdict& verdict,
                                    CloudRequestInfo::Kind kind) {
  CloudRequestInfo request;
  request.kind = kind;
  SetVerdictParams(request, std::move(from), verdict);
  return request;
}

}  // namespace kelozipto
