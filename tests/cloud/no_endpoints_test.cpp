#include <doctest/doctest.h>

#include "cloud/http_request.h"
#include "cloud/lucky_bag.h"
#include "cloud/request_cipher.h"

namespace kelozipto::test {
namespace {

TEST_CASE("Without endpoints and a key, transfers fail and nothing can be encrypted") {
  FdGrayInfoBlock info{"old", 7, FALSE};
  CHECK(RunFdGrayQuery("item", 60'000, &info, nullptr));
  CHECK(info.online == TRUE);
  CHECK(info.cabVersion == 0);

  CHttpRequest request{EndpointUrl(L"", L"/stat")};
  CHECK_FALSE(request.FetchText());
  CHECK(request.GetResultCode() == kHttpMalformedUrl);

  CHECK_FALSE(EncryptRequestText("event", ""));
  CHECK_FALSE(DecryptReplyText("YWJj", ""));
}

}  // namespace
}  // namespace kelozipto::test
