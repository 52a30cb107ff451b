// The parameters of one question to the cloud, queued with the process or service that it is
// about. A plain value.
#pragma once

#include <map>
#include <string>
#include <utility>

namespace kelozipto {

struct CloudRequestInfo {
  enum class Kind {
    kAlways = 0,          // Ask whatever the cloud has said before.
    kUnlessAnswered = 1,  // Leave out an image that the cloud has answered lately.
  };

  Kind kind = Kind::kUnlessAnswered;
  std::map<std::wstring, std::wstring> params;  // Such as "js.from".
};

inline void SetCloudRequestParam(CloudRequestInfo& request, std::wstring key, std::wstring value) {
  request.params.insert_or_assign(std::move(key), std::move(value));
}

}  // namespace kelozipto
