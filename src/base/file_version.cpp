#include "base/file_version.h"

#include <windows.h>

#include "base/bytes.h"
#include "base/paths.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr DWORD kMaxBlockBytesForParts = 0x3FFF;
// The suite's own files switch whole features on, so their blocks may be as large as a version
// resource can be: its length is 16 bits, and the size that is asked for counts the resource twice,
// with 4 bytes more, to hold a narrow copy of its texts.
constexpr DWORD kMaxBlockBytesForNumbers = 2 * 0xFFFF + 4;

std::optional<FileVersionNumbers> NumbersIn(Bytes& block) {
  void* value = nullptr;
  UINT size = 0;
  if (!VerQueryValueW(block.data(), L"\\", &value, &size)) return std::nullopt;
  const auto info = ByteReader{{static_cast<std::uint8_t*>(value), size}}.Read<VS_FIXEDFILEINFO>();
  if (!info) return std::nullopt;
  return FileVersionNumbers{info->dwFileVersionMS, info->dwFileVersionLS};
}

std::optional<FileVersionNumbers> ReadNumbers(const std::wstring& path, DWORD maxBlockBytes) {
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &unused);
  if (size == 0 || size > maxBlockBytes) return std::nullopt;
  Bytes block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::nullopt;
  return NumbersIn(block);
}

std::optional<FileVersion> PartsOf(std::optional<FileVersionNumbers> numbers) {
  if (!numbers) return std::nullopt;
  return FileVersion{HIWORD(numbers->mostSignificant), LOWORD(numbers->mostSignificant),
                     HIWORD(numbers->leastSignificant), LOWORD(numbers->leastSignificant)};
}

std::wstring TextOf(const FileVersion& version) {
  return Format(L"%hu.%hu.%hu.%hu", version.major, version.minor, version.build, version.revision);
}

}  // namespace

std::optional<FileVersionNumbers> GetFileVersionNumbers(const std::wstring& path) {
  return ReadNumbers(path, kMaxBlockBytesForNumbers);
}

std::optional<FileVersion> GetFileVersionParts(const std::wstring& path) {
  return PartsOf(ReadNumbers(path, kMaxBlockBytesForParts));
}

std::optional<std::wstring> FormatFileVersion(const std::wstring& path) {
  const auto version = GetFileVersionParts(path);
  if (!version) return std::nullopt;
  return TextOf(*version);
}

std::optional<FileVersion> ReadVersionResource(HMODULE module) {
  const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
  if (!resource) return std::nullopt;
  const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, resource)));
  const DWORD size = SizeofResource(module, resource);
  if (!data || size == 0) return std::nullopt;
  // VerQueryValueW may write to the block, and a resource is read-only.
  Bytes block(data, data + size);
  return PartsOf(NumbersIn(block));
}

bool IsParentFileVersionAtLeast(std::wstring_view fileName, WORD major, WORD build, WORD revision) {
  const auto version = PartsOf(GetFileVersionNumbers(MakeSuitePath(fileName)));
  return version && *version >= FileVersion{major, 0, build, revision};
}

std::wstring GetModuleVersionText() {
  return TextOf(ReadVersionResource(ThisModule()).value_or(FileVersion{}));
}

}  // namespace kelozipto
