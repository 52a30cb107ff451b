// Reading files whole, and writing them so that a reader sees the old file or the new one, never a
// part of either. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace kelozipto {

// A folder is not a file.
bool FileExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);

// Nothing when there is no such file.
std::optional<std::uint64_t> FileSize(const std::wstring& path);

// Creates the folder and those above it. True when it exists afterwards.
bool EnsureFolder(const std::wstring& path);

// What reading a file whole found. A writer that must not lose what the file holds tells a file
// that is not there from one that it cannot read now, and replaces neither an unread file.
struct FileContent {
  enum class Outcome {
    kRead,
    kMissing,
    kTooLarge,    // Over the reader's limit, so treated as damaged.
    kUnreadable,  // Busy, locked or denied: what it holds is unknown.
  };

  Outcome outcome = Outcome::kMissing;
  Bytes bytes;  // Only when read.
};

FileContent ReadFileContent(const std::wstring& path, std::size_t maxBytes);

// Nothing when the file cannot be read in full or holds more than `maxBytes`.
std::optional<Bytes> ReadWholeFile(const std::wstring& path, std::size_t maxBytes);

// The folder must exist. On failure an old file of that name stays as it was.
bool WriteBufferToFile(const std::wstring& path, ByteView bytes);
bool WriteBufferToFile(const std::wstring& path, std::string_view bytes);

// A new version of a file, written beside it under a name that no other writer has. Whatever was
// not committed is removed.
class FileReplacement {
 public:
  explicit FileReplacement(std::wstring path);
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();

  // Where to write. No file exists there at first.
  const std::wstring& TemporaryPath() const { return temporaryPath_; }

  // Flushes the temporary file, which its writer must have closed, and moves it into place.
  [[nodiscard]] bool Commit();

 private:
  std::wstring path_;
  std::wstring temporaryPath_;
};

}  // namespace kelozipto
