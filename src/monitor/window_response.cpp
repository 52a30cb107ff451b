#include "monitor/window_response.h"

#include "base/window.h"
#include "monitor/load_watch.h"
#include "suite/suite_versions.h"

namespace kelozipto {
namespace {

constexpr auto kSettingsWait = 5min;
constexpr auto kStopWait = 5s;

}  // namespace

CWndResponseManager::CWndResponseManager(const CLoadWatch& settings) : settings_(settings) {}

CWndResponseManager::~CWndResponseManager() { stop_.Set(); }

void CWndResponseManager::Start() {
  if (!stop_.IsSet() && CompanionsSupportSlowWindows()) thread_.Start([this] { Monitor(); });
}

void CWndResponseManager::OnSettingsArrived() { settingsArrived_.Set(); }

bool CWndResponseManager::Stop() {
  stop_.Set();
  return thread_.Join(kStopWait);
}

void CWndResponseManager::MeasureWindows() {
  responses_.Lock()->clear();
  ForEachTopLevelWindow([this](HWND window) {
    if (stop_.IsSet()) return false;
    MeasureWindow(window, ProcessIdOfWindow(window));
    return true;
  });
}

std::optional<DWORD> CWndResponseManager::GetSlowResponse(DWORD pid) const {
  return ResponsesOf(pid).slow;
}

std::optional<DWORD> CWndResponseManager::GetLastResponse(DWORD pid) const {
  return ResponsesOf(pid).last;
}

CWndResponseManager::Responses CWndResponseManager::ResponsesOf(DWORD pid) const {
  Responses measured;
  if (const auto responses = responses_.Lock(); responses->contains(pid)) {
    measured = responses->at(pid);
  }
  // The figures serve for minutes, and a slow one gets a program offered for closing.
  return IsSameProcess(measured.process) ? measured : Responses{};
}

void CWndResponseManager::Monitor() {
  if (!WaitForSettings()) return;
  while (settings_.slowWndEnabled) {
    MeasureWindows();
    if (!PauseBetweenPasses()) return;
  }
}

// This and the next give false when the monitor is stopped meanwhile.
bool CWndResponseManager::WaitForSettings() const {
  while (!WaitForAny({stop_.Handle(), settingsArrived_.Handle()}, kSettingsWait)) {
    if (!PauseBetweenPasses()) return false;
  }
  return !stop_.IsSet();
}

bool CWndResponseManager::PauseBetweenPasses() const {
  return !stop_.Wait(Milliseconds{settings_.slowWndScanTime.load()});
}

void CWndResponseManager::MeasureWindow(HWND window, DWORD pid) {
  const Tick sent = Tick::Now();
  if (!SendWithTimeout(window, WM_NULL, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG,
                       Milliseconds{settings_.maxSlowTime.load()})) {
    return;
  }
  const auto taken = static_cast<DWORD>(sent.Elapsed().count());
  if (taken == 0) return;
  const ProcessIdentity process = IdentifyProcess(pid);
  const auto responses = responses_.Lock();
  Responses& measured = (*responses)[pid];
  if (measured.process != process) measured = {process};
  if (taken >= settings_.lowSlowTime) measured.slow = taken;
  measured.last = taken;
}

}  // namespace kelozipto
