// The names of the processes and services that the cloud has declared harmless. Loaded once at the
// start; any thread may ask, under a lock of its own. A newer file counts from the next start.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/lock.h"

namespace kelozipto {

struct WhiteListContent {
  std::wstring version;
  std::vector<std::wstring> processNames;
  std::vector<std::wstring> serviceNames;
};

// Takes off the file's Base64 and its scrambling, which leaves UTF-8.
std::string DecodeWhiteListFile(ByteView file, std::string_view key);

// Nothing when the text is no well-formed document.
std::optional<WhiteListContent> ParseWhiteList(std::string_view document);

// The content of cloudwhitefile.dat, or nothing when it would not load.
std::optional<WhiteListContent> ReadWhiteListFile(ByteView file, std::string_view key);

class CCloudWhiteList {
 public:
  // Reads cloudwhitefile.dat in the module's folder. After a failure no name is white.
  bool Load();
  bool Load(const std::wstring& path, std::string_view key);

  // Without regard to case.
  bool IsProcessWhite(std::wstring_view name) const;
  // Character for character.
  bool IsServiceWhite(std::wstring_view name) const;

  // Empty before Load; set by it also when the file is missing.
  std::wstring GetPath() const { return state_.Lock()->path; }
  std::wstring GetVersion() const { return state_.Lock()->content.version; }

  // Puts a list from the cloud in place of the file, for the next start. Refuses one that would
  // not load, so that the list and its version stay as they were. True when the file holds it.
  bool ReplaceFile(ByteView file) const;

 private:
  struct State {
    std::wstring path;
    std::string key;
    WhiteListContent content;
  };

  Guarded<State> state_;
};

}  // namespace kelozipto
