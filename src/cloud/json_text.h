// JSON as the cloud's services speak it. The getters take a value of any type and never throw: what
// is missing or of another type is null, or nothing. Pure functions, for any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <json/json.h>

namespace kelozipto {

// The first value in the text; what follows it is not looked at. Null when the text is no JSON, or
// is nested deeper than any reply needs.
Json::Value ReadJson(std::string_view text);

// One line without blanks, the members in ascending order of their names.
std::string WriteJson(const Json::Value& value);

// These refer into `value`.
const Json::Value& JsonMember(const Json::Value& value, std::string_view name);
const Json::Value& JsonPath(const Json::Value& value,
                            std::initializer_list<std::string_view> names);

std::optional<std::string> JsonText(const Json::Value& value);
// Empty for what is no text.
std::wstring JsonWideText(const Json::Value& value);
// Only a number that was written without a fraction or an exponent.
std::optional<std::int64_t> JsonInteger(const Json::Value& value);
// A number, or a text read as a decimal number; anything else counts as 0.
int JsonToInt(const Json::Value& value);

// Whether the reply is an object whose "errno" is missing or the number 0.
bool ReportsSuccess(const Json::Value& reply);

}  // namespace kelozipto
