#include "base/files.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "base/handle.h"
#include "base/paths.h"
#include "base/text.h"

namespace kelozipto {
namespace {

UniqueHandle OpenPath(const std::wstring& path, DWORD access, DWORD sharing, DWORD disposition) {
  return UniqueHandle{CreateFileW(path.c_str(), access, sharing, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr)};
}

bool WriteNewFile(const std::wstring& path, ByteView bytes) {
  const UniqueHandle file = OpenPath(path, GENERIC_WRITE, 0, CREATE_NEW);
  if (!file) return false;
  DWORD written = 0;
  return bytes.empty() || (WriteFile(file.Get(), bytes.data(), bytes.size(), &written, nullptr) &&
                           written == bytes.size());
}

bool FlushToDisk(const std::wstring& path) {
  const UniqueHandle file = OpenPath(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
  return file && FlushFileBuffers(file.Get());
}

std::wstring TemporaryPathFor(const std::wstring& path) {
  static constinit std::atomic<DWORD> serial = 0;
  return Format(L"%ls.%lx-%lx.tmp", path.c_str(), GetCurrentProcessId(), ++serial);
}

}  // namespace

bool FileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::uint64_t> FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA facts{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &facts)) return std::nullopt;
  if (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
  return std::uint64_t{facts.nFileSizeHigh} << 32 | facts.nFileSizeLow;
}

bool EnsureFolder(const std::wstring& path) {
  if (FolderExists(path)) return true;
  if (const std::wstring parent = FolderOf(path); parent.size() < path.size()) EnsureFolder(parent);
  // Another writer may have been quicker.
  return CreateDirectoryW(path.c_str(), nullptr) || FolderExists(path);
}

FileContent ReadFileContent(const std::wstring& path, std::size_t maxBytes) {
  using enum FileContent::Outcome;
  const UniqueHandle file = OpenPath(
      path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  if (!file) {
    const DWORD error = GetLastError();
    const bool isMissing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return {isMissing ? kMissing : kUnreadable, {}};
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.Get(), &size)) return {kUnreadable, {}};
  if (std::cmp_greater(size.QuadPart, maxBytes)) return {kTooLarge, {}};

  Bytes bytes(size.LowPart);
  if (bytes.empty()) return {kRead, std::move(bytes)};
  DWORD read = 0;
  // A region that another process has locked fails the read.
  if (!ReadFile(file.Get(), bytes.data(), bytes.size(), &read, nullptr)) return {kUnreadable, {}};
  if (read != bytes.size()) return {kUnreadable, {}};
  return {kRead, std::move(bytes)};
}

std::optional<Bytes> ReadWholeFile(const std::wstring& path, std::size_t maxBytes) {
  FileContent content = ReadFileContent(path, maxBytes);
  if (content.outcome != FileContent::Outcome::kRead) return std::nullopt;
  return std::move(content.bytes);
}

bool WriteBufferToFile(const std::wstring& path, ByteView bytes) {
  FileReplacement replacement{path};
  return WriteNewFile(replacement.TemporaryPath(), bytes) && replacement.Commit();
}

bool WriteBufferToFile(const std::wstring& path, std::string_view bytes) {
  return WriteBufferToFile(path, AsBytes(bytes));
}

FileReplacement::FileReplacement(std::wstring path)
    : path_(std::move(path)), temporaryPath_(TemporaryPathFor(path_)) {
  // An earlier process with the same id may have crashed while writing.
  DeleteFileW(temporaryPath_.c_str());
}

FileReplacement::~FileReplacement() { DeleteFileW(temporaryPath_.c_str()); }

bool FileReplacement::Commit() {
  // Without the flush, a power cut could leave the new name on data that never reached the disk.
  return FlushToDisk(temporaryPath_) &&
         MoveFileExW(temporaryPath_.c_str(), path_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

}  // namespace kelozipto
