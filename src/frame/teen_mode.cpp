#include "frame/teen_mode.h"

#include <algorithm>
#include <string_view>

#include "base/clock.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/window.h"
#include "kelozipto/records.h"

namespace kelozipto {
namespace {

constexpr auto kNoticeWait = 1s;

constexpr std::wstring KnownFolders::*kPermittedFolders[] = {
    &KnownFolders::windows, &KnownFolders::suiteAppData, &KnownFolders::browser,
    &KnownFolders::packageCache};

constexpr std::wstring_view kSuiteGames[] = {L"Appvault\\Gamekeep.exe", L"Utils\\Playden.exe",
                                             L"netmon\\Kelovarptray.exe", L"netmon\\Kelovarp.exe"};

bool IsInPermittedFolder(const std::wstring& imagePath, const KnownFolders& folders) {
  return std::ranges::any_of(
      kPermittedFolders, [&](auto folder) { return ContainsNoCase(imagePath, folders.*folder); });
}

bool IsSuiteGame(const std::wstring& imagePath, const std::wstring& suiteRoot) {
  return std::ranges::any_of(kSuiteGames, [&](std::wstring_view game) {
    return EqualsNoCase(imagePath, JoinPath(suiteRoot, game));
  });
}

}  // namespace

TeenMode& TeenMode::Instance() {
  static TeenMode& instance = *new TeenMode;
  return instance;
}

void TeenMode::Set(DWORD mode, HWND window) { *state_.Lock() = {mode, window}; }

bool TeenMode::IsOn() const {
  const State state = *state_.Lock();
  return state.mode != 0 && IsWindow(state.window);
}

void TeenMode::NotifyWindow() const {
  const HWND window = state_.Lock()->window;
  if (IsWindow(window)) SendCopyData(window, kTeenModeNotice, {}, SMTO_BLOCK, kNoticeWait);
}

TeenVerdict JudgeTeenStart(const std::wstring& imagePath, const std::wstring& creatorPath,
                           const KnownFolders& folders, const TeenWhiteLists& lists) {
  if (IsInPermittedFolder(imagePath, folders) || lists.hasPath(imagePath)) {
    return TeenVerdict::kPassed;
  }
  if (ContainsNoCase(imagePath, folders.suiteRoot)) {
    return IsSuiteGame(imagePath, folders.suiteRoot) ? TeenVerdict::kFlagged : TeenVerdict::kPassed;
  }
  // A permitted program may start helpers of its own.
  if (lists.hasProgram(imagePath) || lists.hasProgram(creatorPath)) return TeenVerdict::kPassed;

  const bool fromShell = !creatorPath.empty() && EqualsNoCase(creatorPath, folders.shellPath);
  return fromShell ? TeenVerdict::kFlaggedFromShell : TeenVerdict::kFlagged;
}

}  // namespace kelozipto
