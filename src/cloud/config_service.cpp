#include "cloud/config_service.h"

#include <cstddef>

#include "base/clock.h"
#include "base/random.h"
#include "base/settings.h"
#include "base/text.h"
#include "cloud/base64.h"
#include "cloud/json_text.h"
#include "suite/base_library.h"
#include "suite/machine_id.h"

namespace kelozipto {
namespace {

constexpr std::size_t kKeptPerGroup = 10;

}  // namespace

std::optional<std::string> MakeRequestToken(std::string_view body, std::string_view salt) {
  const auto digest = RawDigest(AsBytes(std::string{body}.append(salt)));
  if (!digest) return std::nullopt;
  return ToHex(*digest);
}

std::string BuildRequestBody(const std::string& path) {
  Json::Value query;
  query["path"] = path;
  query["version"] = 1;

  Json::Value body;
  body["mid"] = CStringToUtf8(GetMachineId());
  body["nonce"] = WeakRandom{}.Next();
  body["queries"].append(query);
  body["timestamp"] = Json::UInt{Tick::Now().Count()};
  return WriteJson(body);
}

std::wstring ConfigQueryUrl(QueryForm form, std::wstring_view moreParameters) {
  const std::wstring machineId = GetMachineId();
  std::wstring path = form == QueryForm::kQuery2
                          ? Format(L"/client/query2?format=json&m=%s&t=%d", machineId.c_str(),
                                   static_cast<int>(Tick::Now().Count()))
                          : Format(L"/client/query?format=json&m=%s", machineId.c_str());
  return EndpointUrl(CurrentSettings().configEndpoint, path.append(moreParameters));
}

bool AddConfigQuery(CHttpRequest& request, QueryForm form, const std::string& path,
                    std::string_view salt) {
  const std::string body = BuildRequestBody(path);
  const auto token = MakeRequestToken(body, salt);
  if (!token) return false;
  const bool compressed = form == QueryForm::kQuery2;
  // A form that lacks a field is sent all the same; the service judges it.
  if (request.AddFormField("format", "JSON") &&
      (!compressed || request.AddFormField("gzip", "params")) &&
      request.AddFormField("token", *token)) {
    request.AddParamsField(body, compressed ? Compression::kGzip : Compression::kNone);
  }
  return true;
}

std::string UnwrapCloudReply(std::string_view reply) {
  std::string kept;
  for (std::size_t group = 0; group < reply.size(); group += kKeptPerGroup + 1) {
    kept += reply.substr(group, kKeptPerGroup);
  }
  kept.resize(kept.size() - kept.size() % 4);
  const Bytes bytes = Base64DecodeText(kept);
  return FieldText(AsText(bytes));
}

}  // namespace kelozipto
