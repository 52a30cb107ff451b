#include "optimise/process_protection.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "base/library.h"
#include "base/paths.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "model/process_info.h"

namespace kelozipto {
namespace {

// These may be closed even when they are system files.
constexpr std::wstring_view kUserPrograms[] = {
    L"iexplore.exe",     L"mspaint.exe",  L"notepad.exe",       L"calc.exe",     L"powerpnt.exe",
    L"excel.exe",        L"findfast.exe", L"frontpage.exe",     L"msaccess.exe", L"msimn.exe",
    L"osa.exe",          L"outlook.exe",  L"visio.exe",         L"winproj.exe",  L"winword.exe",
    L"SnippingTool.exe", L"cmd.exe",      L"SoundRecorder.exe", L"Wordpad.exe",  L"sidebar.exe",
    L"StikyNot.exe",     L"mip.exe"};

constexpr std::wstring_view kSystemPrograms[] = {L"lsass.exe", L"svchost.exe", L"alg.exe",
                                                 L"Explorer.exe", L"winlogon.exe"};

// Under WOW64 the real system folder has two names, and image paths come in both.
bool IsInSystemFolder(std::wstring_view path) {
  return IsUnderFolder(path, GetNativeSystemDirectory()) || IsUnderFolder(path, SystemFolder());
}

}  // namespace

bool IsSfcProtected(const std::wstring& path) {
  static auto* const isFileProtected =
      FindSystemFunction<BOOL WINAPI(HANDLE, const wchar_t*)>(L"sfc.dll", "SfcIsFileProtected");
  return isFileProtected && isFileProtected(nullptr, path.c_str());
}

bool IsVitalHost(std::wstring_view imagePath) {
  const std::wstring name = FileNameOf(imagePath);
  return (EqualsNoCase(name, L"lsass.exe") || EqualsNoCase(name, L"services.exe")) &&
         (name == imagePath || IsInSystemFolder(imagePath));
}

bool IsSharedHost(std::wstring_view imagePath) {
  return ContainsNoCase(imagePath, L"svchost.exe") || IsVitalHost(imagePath);
}

ProcessProtection& ProcessProtection::Instance() {
  static ProcessProtection& instance = *new ProcessProtection;
  return instance;
}

bool ProcessProtection::IsProtected(DWORD pid, const std::wstring& imagePath) {
  if (IsSystemPid(pid) || imagePath.empty()) return true;
  {
    const auto answers = answers_.Lock();
    if (const bool* const known = answers->Find(imagePath)) return *known;
  }
  const bool answer = IsProtectedImage(imagePath);
  answers_.Lock()->TryEmplace(imagePath, answer);
  return answer;
}

bool ProcessProtection::IsProtectedImage(const std::wstring& imagePath) const {
  const std::wstring name = FileNameOf(imagePath);
  const auto isName = [&](std::wstring_view listed) { return EqualsNoCase(name, listed); };
  if (std::ranges::any_of(kUserPrograms, isName)) return false;
  if (std::ranges::any_of(kSystemPrograms, isName) && IsInSystemFolder(imagePath)) return true;
  return isSystemFile_(imagePath);
}

bool IsProtectedProcess(DWORD pid, const std::wstring& imagePath) {
  return ProcessProtection::Instance().IsProtected(pid, imagePath);
}

}  // namespace kelozipto
