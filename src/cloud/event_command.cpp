#include "cloud/event_command.h"

#include <windows.h>

#include <cstddef>
#include <vector>

#include "base/bytes.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "cloud/aes.h"
#include "cloud/base64.h"
#include "cloud/json_text.h"
#include "cloud/request_cipher.h"

namespace kelozipto {
namespace {

constexpr std::wstring_view kSuiteRootPrefix = L"%Zodazuvo%";
constexpr std::size_t kMaxCommandLineCharacters = 1024;

enum class ReplyType { kPlain = 0, kRsa = 1, kRsaAndAes = 2 };

Json::Value ReadRsaJson(const Json::Value& text, const std::string& modulusHex) {
  return ReadJson(DecryptReplyText(JsonText(text).value_or(""), modulusHex).value_or(""));
}

Bytes ReadBase64(const Json::Value& text) { return Base64DecodeText(JsonText(text).value_or("")); }

Json::Value ReadAesJson(const Json::Value& text, const Json::Value& secret) {
  const auto plain = AesCbcDecrypt(ReadBase64(JsonMember(secret, "key")),
                                   ReadBase64(JsonMember(secret, "iv")), ReadBase64(text));
  return plain ? ReadJson(AsText(*plain)) : Json::Value{};
}

Json::Value ReadCommandObject(const Json::Value& reply, const std::string& modulusHex) {
  const Json::Value& data = JsonMember(reply, "data");
  switch (ReplyType{JsonToInt(JsonMember(reply, "type"))}) {
    case ReplyType::kPlain: return data;
    case ReplyType::kRsa: return ReadRsaJson(data, modulusHex);
    case ReplyType::kRsaAndAes:
      return ReadAesJson(data, ReadRsaJson(JsonMember(reply, "t_str"), modulusHex));
  }
  return {};
}

std::wstring ReadArguments(const Json::Value& arguments) {
  if (!arguments.isArray()) return JsonWideText(arguments);
  std::vector<std::wstring> words;
  for (const Json::Value& word : arguments) {
    if (word.isString() || word.isNumeric()) words.push_back(Utf8ToCString(word.asString()));
  }
  return Join(words, L" ");
}

// The path as Windows itself will read it, with its rules for dots, blanks and device names.
std::optional<std::wstring> FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH] = {};
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  return full;
}

// A name that ends in a dot or a blank may lose it each time the path is read, and so become "..".
bool HasUnstableFolderName(std::wstring_view fullPath) {
  return fullPath.find(L".\\") != fullPath.npos || fullPath.find(L" \\") != fullPath.npos;
}

}  // namespace

std::optional<EventCommand> ParseEventReply(std::string_view reply, const std::string& modulusHex) {
  const Json::Value root = ReadJson(reply);
  if (!ReportsSuccess(root)) return std::nullopt;
  const Json::Value object = ReadCommandObject(root, modulusHex);
  EventCommand command{JsonWideText(JsonMember(object, "cmd_path")),
                       ReadArguments(JsonMember(object, "cmd_args")),
                       JsonWideText(JsonMember(object, "succ_url"))};
  if (command.path.empty()) return std::nullopt;
  return command;
}

std::optional<std::wstring> ResolveSuiteProgram(std::wstring_view path,
                                                std::wstring_view suiteRoot) {
  std::wstring named{path};
  if (StartsWithNoCase(named, kSuiteRootPrefix))
    named.replace(0, kSuiteRootPrefix.size(), suiteRoot);
  named = ExpandEnvironment(named);
  if (named.find(L':') == named.npos) named = JoinPath(suiteRoot, named);

  const auto full = FullPath(named);
  if (!full || HasUnstableFolderName(*full)) return std::nullopt;
  if (!IsUnderFolder(*full, suiteRoot)) return std::nullopt;
  return ToLower(*full);
}

bool LaunchProgramPath(std::wstring_view path, std::wstring_view arguments) {
  const auto program = ResolveSuiteProgram(path, SuiteRoot());
  if (!program || !FileExists(*program)) return false;

  std::wstring commandLine = Format(L"\"%s\"", program->c_str());
  if (!arguments.empty()) commandLine.append(L" ").append(arguments);
  // Arguments that were cut to fit might ask for something else.
  if (commandLine.size() > kMaxCommandLineCharacters) return false;
  return static_cast<bool>(StartProgram(*program, commandLine));
}

}  // namespace kelozipto
