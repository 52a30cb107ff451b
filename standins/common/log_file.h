// The log in which a stand-in tells what was asked of it. Any thread of any process may append.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/handle.h"
#include "base/paths.h"
#include "base/text.h"

namespace kelozipto {

// The log lies beside the stand-in and is UTF-8.
inline void AppendLogLine(std::wstring_view fileName, std::wstring_view text) {
  const UniqueHandle log{CreateFileW(MakeModulePath(fileName).c_str(), FILE_APPEND_DATA,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
  // One write, so that the lines of several writers do not mix.
  const std::string line = CStringToUtf8(text) + '\n';
  DWORD written = 0;
  if (log) WriteFile(log.Get(), line.data(), line.size(), &written, nullptr);
}

}  // namespace kelozipto
