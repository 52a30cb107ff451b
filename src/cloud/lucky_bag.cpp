#include "cloud/lucky_bag.h"

#include <cstddef>
#include <span>

#include "base/settings.h"
#include "base/text.h"
#include "cloud/beacons.h"
#include "cloud/config_service.h"
#include "cloud/http_request.h"
#include "cloud/json_text.h"
#include "suite/base_library.h"

namespace kelozipto {
namespace {

constexpr std::size_t kMaxUrlCharacters = 510;

void WriteOutcome(const std::optional<FdGrayPackage>& package, FdGrayInfoBlock& info) {
  info.online = package.has_value();
  if (!package) return;
  info.cabVersion = static_cast<DWORD>(package->cabVersion);
  CopyToField(info.cabUrl, CStringToAnsi(package->cabUrl).substr(0, kMaxUrlCharacters));
}

}  // namespace

std::optional<FdGrayPackage> ParseFdGrayReply(std::string_view reply, std::string_view itemName) {
  const Json::Value root = ReadJson(reply);
  const Json::Value& error = JsonMember(root, "errno");
  if (error.isNull() || JsonInteger(error).value_or(0) != 0) return std::nullopt;

  const Json::Value& item = JsonPath(root, {"data", "FD", "luckyBag", itemName, "@self"});
  if (!EqualsNoCase(JsonWideText(JsonMember(item, "value")), L"online")) return std::nullopt;

  FdGrayPackage package{ParseInt(JsonWideText(JsonPath(item, {"attributes", "cabVersion"}))),
                        JsonWideText(JsonPath(item, {"attributes", "cabUrl"}))};
  if (package.cabVersion == 0 || package.cabUrl.empty()) return std::nullopt;
  return package;
}

bool RunFdGrayQuery(const char* itemName, DWORD timeoutMs, FdGrayInfoBlock* info,
                    CTaskQueue* tasks) {
  if (!itemName || !info) return false;
  const std::string name = itemName;
  if (name.empty()) return true;

  LoadBaseLibraries();
  CHttpRequest request{ConfigQueryUrl(QueryForm::kQuery2, L"&s=fudai")};
  request.SetTimeout(Milliseconds{timeoutMs});
  if (!AddConfigQuery(request, QueryForm::kQuery2, "/FD/luckyBag/" + name,
                      CurrentSettings().luckyBagSuffix)) {
    return true;
  }

  // To the hosts, a service that cannot be reached means "switched on, without a package".
  const auto reply = request.FetchText();
  WriteOutcome(reply ? ParseFdGrayReply(UnwrapCloudReply(*reply), name) : FdGrayPackage{}, *info);
  if (tasks) ReportStat1200(*tasks, Requester::kLuckyBag, request.GetResultCode());
  return true;
}

}  // namespace kelozipto
