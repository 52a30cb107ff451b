#include "support/text_files.h"

#include <cstddef>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "support/waiting.h"

namespace kelozipto::test {
namespace {

constexpr std::size_t kLargestFileBytes = 64 << 20;

std::wstring VerdictPath(std::wstring_view fileOrServiceName) {
  const std::wstring name = ToLower(fileOrServiceName);
  const bool isFile = name.ends_with(L".exe") || name.ends_with(L".dll");
  return MakeSuitePath(L"deepscan\\verdicts\\" + name + (isFile ? L".xml" : L".service.xml"));
}

}  // namespace

void WriteTextFile(const std::wstring& path, std::string_view text) {
  Require(EnsureFolder(FolderOf(path)) && WriteBufferToFile(path, text), "write a text file");
}

std::string ReadTextFile(const std::wstring& path) {
  return std::string{AsText(ReadWholeFile(path, kLargestFileBytes).value_or(Bytes{}))};
}

void GiveVerdict(std::wstring_view fileOrServiceName, std::string_view xml) {
  WriteTextFile(VerdictPath(fileOrServiceName), xml);
}

void TakeVerdict(std::wstring_view fileOrServiceName) {
  DeleteFileW(VerdictPath(fileOrServiceName).c_str());
}

}  // namespace kelozipto::test
