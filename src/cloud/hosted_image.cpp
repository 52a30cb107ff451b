#include "cloud/hosted_image.h"

#include <algorithm>
#include <utility>

#include "base/paths.h"
#include "base/text.h"
#include "cloud/query_service.h"
#include "monitor/file_signer.h"
#include "monitor/image_path_resolver.h"
#include "monitor/monitor.h"

namespace kelozipto {
namespace {

constexpr const wchar_t* kSystemFolderNames[] = {L"System32", L"SysWOW64", L"sysnative"};
constexpr wchar_t kSystemPublisher[] = L"Microsoft";

bool IsSystemFolder(const std::wstring& folder) {
  const std::wstring windows = WindowsFolder();
  return std::ranges::any_of(kSystemFolderNames, [&](const wchar_t* name) {
    return EqualsNoCase(folder, JoinPath(windows, name));
  });
}

bool IsGenuineCopy(const std::wstring& imagePath) {
  const auto facts = CCloudQueryService::Instance().QueryHipsCache(imagePath);
  if (!facts || !EqualsNoCase(facts->internalName, L"rundll")) return false;
  return ContainsNoCase(facts->company, kSystemPublisher) ||
         ContainsNoCase(GetFileSignerName(imagePath).value_or(L""), kSystemPublisher);
}

}  // namespace

bool IsSystemRundll32(const std::wstring& imagePath) {
  if (!EqualsNoCase(FileNameOf(imagePath), L"rundll32.exe")) return false;
  return IsSystemFolder(FolderOf(imagePath)) || IsGenuineCopy(imagePath);
}

HostedImage FindHostedImage(DWORD pid, const std::wstring& imagePath,
                            const ICommandLines* commandLines, std::wstring commandLine) {
  if (!IsSystemRundll32(imagePath)) return {imagePath, std::move(commandLine)};
  if (commandLine.empty() && commandLines && pid != 0) {
    commandLine = commandLines->GetProcessCommandLine(pid);
  }
  const std::wstring library = CImagePathResolver{pid, commandLine}.Resolve();
  return {library.empty() ? imagePath : library, std::move(commandLine)};
}

}  // namespace kelozipto
