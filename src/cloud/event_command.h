// What the event service may answer: start one of the suite's programs, and report that it ran. Any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelozipto {

struct EventCommand {
  std::wstring path;  // Never empty.
  std::wstring arguments;
  std::wstring successUrl;

  friend bool operator==(const EventCommand&, const EventCommand&) = default;
};

// Nothing when the reply is unusable or names no program. `modulusHex` is the service's public key.
std::optional<EventCommand> ParseEventReply(std::string_view reply, const std::string& modulusHex);

// The full path, in lower case, of the file that a command names; nothing unless it lies under
// `suiteRoot`.
std::optional<std::wstring> ResolveSuiteProgram(std::wstring_view path,
                                                std::wstring_view suiteRoot);

// True when the program was started. Only one of the suite's own ever is.
bool LaunchProgramPath(std::wstring_view path, std::wstring_view arguments);

}  // namespace kelozipto
