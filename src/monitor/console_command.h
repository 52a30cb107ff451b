// Runs a console tool out of sight and collects what it prints. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace kelozipto {

// Starts exactly the file at `path` and gives its output and error output as raw bytes. Nothing
// when it cannot be started; nothing either, and the tool is ended, when it outlasts `limit` or
// prints more than a megabyte.
std::optional<std::string> RunConsoleCommand(const std::wstring& path, std::wstring_view arguments,
                                             Milliseconds limit);

}  // namespace kelozipto
