// The way in which the configuration service is asked, and in which it answers. Both the
// configuration and the lucky-bag query use it. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cloud/http_request.h"

namespace kelozipto {

// The digest of the two texts in hex. Nothing without the suite's base library.
std::optional<std::string> MakeRequestToken(std::string_view body, std::string_view salt);

// The JSON that asks for the document at `path`.
std::string BuildRequestBody(const std::string& path);

enum class QueryForm {
  kQuery,   // The older one.
  kQuery2,  // Its parameters are compressed, and its URL is never the same twice.
};

// Empty without a configuration endpoint.
std::wstring ConfigQueryUrl(QueryForm form, std::wstring_view moreParameters = {});

// Gives the request the signed form that asks for the document at `path`. False when it cannot be
// signed, and must then not be sent.
bool AddConfigQuery(CHttpRequest& request, QueryForm form, const std::string& path,
                    std::string_view salt);

// A reply is Base64 with a filler after every ten characters. Gives the text in it.
std::string UnwrapCloudReply(std::string_view reply);

}  // namespace kelozipto
