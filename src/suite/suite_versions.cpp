#include "suite/suite_versions.h"

#include "base/file_version.h"
#include "base/paths.h"

namespace kelozipto {

PromptSupport ReadPromptSupport() {
  constexpr wchar_t kNoticePlugin[] = L"wardex\\netm.tpi";
  return {.actions = IsParentFileVersionAtLeast(kNoticePlugin, 12, 0, 6305),
          .types = IsParentFileVersionAtLeast(kNoticePlugin, 12, 0, 6460)};
}

std::wstring ReadSuiteVersion() {
  return FormatFileVersion(MakeSuitePath(L"Zirevid.dll")).value_or(L"");
}

bool CompanionsSupportSlowWindows() {
  return IsParentFileVersionAtLeast(L"netmon\\netmpgame.dll", 1, 3, 3175) &&
         IsParentFileVersionAtLeast(L"netmon\\netmpoptm.dll", 1, 2, 3071);
}

}  // namespace kelozipto
