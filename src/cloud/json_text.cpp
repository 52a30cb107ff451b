#include "cloud/json_text.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "base/text.h"

namespace kelozipto {
namespace {

// The reader recurses, and may be running on a host's thread with little stack.
constexpr int kMaxDepth = 64;

}  // namespace

Json::Value ReadJson(std::string_view text) {
  if (text.empty()) return {};
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["allowTrailingCommas"] = false;
  builder["stackLimit"] = kMaxDepth;
  const std::unique_ptr<Json::CharReader> reader{builder.newCharReader()};
  try {
    Json::Value value;
    if (reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) return value;
  } catch (const Json::Exception&) {
    // This is how the reader reports the depth limit.
  }
  return {};
}

std::string WriteJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

const Json::Value& JsonMember(const Json::Value& value, std::string_view name) {
  const Json::Value* const member =
      value.isObject() ? value.find(name.data(), name.data() + name.size()) : nullptr;
  return member ? *member : Json::Value::nullSingleton();
}

const Json::Value& JsonPath(const Json::Value& value,
                            std::initializer_list<std::string_view> names) {
  const Json::Value* current = &value;
  for (const std::string_view name : names) current = &JsonMember(*current, name);
  return *current;
}

std::optional<std::string> JsonText(const Json::Value& value) {
  if (!value.isString()) return std::nullopt;
  return value.asString();
}

std::wstring JsonWideText(const Json::Value& value) {
  return Utf8ToCString(JsonText(value).value_or(""));
}

std::optional<std::int64_t> JsonInteger(const Json::Value& value) {
  if (value.type() == Json::realValue || !value.isInt64()) return std::nullopt;
  return value.asInt64();
}

int JsonToInt(const Json::Value& value) {
  if (value.isString()) return ParseInt(value.asString());
  if (!value.isNumeric()) return 0;
  return static_cast<int>(std::clamp<double>(value.asDouble(), INT_MIN, INT_MAX));
}

bool ReportsSuccess(const Json::Value& reply) {
  const Json::Value& error = JsonMember(reply, "errno");
  return reply.isObject() && (error.isNull() || (error.isNumeric() && error.asDouble() == 0));
}

}  // namespace kelozipto
