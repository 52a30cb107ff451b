#include "frame/reported_process.h"

#include "base/paths.h"
#include "base/text.h"
#include "cloud/verdict_entry.h"
#include "monitor/process_image.h"

namespace kelozipto {
namespace {

constexpr auto kPollInterval = 25ms;

ProcessIdentity AwaitProcess(DWORD pid, Milliseconds patience) {
  ProcessIdentity process = IdentifyProcess(pid);
  for (auto waited = 0ms; process.creationTime == 0 && waited < patience; waited += kPollInterval) {
    Pause(kPollInterval);
    process = IdentifyProcess(pid);
  }
  return process;
}

bool RunsImage(DWORD pid, const std::wstring& imagePath) {
  const std::wstring actual = GetProcessImagePath(pid);
  // Of a process that may not be opened only the name is known.
  if (actual.empty()) return EqualsNoCase(GetProcessBaseName(pid), FileNameOf(imagePath));
  return NamesImage(imagePath, actual);
}

bool IsBareFileName(const std::wstring& name) { return FileNameOf(name) == name; }

std::wstring PlainestForm(const std::wstring& path) {
  return NormaliseForMatching(LongPath(NormalizeNtPath(path)));
}

}  // namespace

bool IsSameImage(const std::wstring& first, const std::wstring& second) {
  return EqualsNoCase(first, second) || PlainestForm(first) == PlainestForm(second);
}

bool NamesImage(const std::wstring& named, const std::wstring& path) {
  if (named.empty()) return false;
  if (IsBareFileName(named)) return EqualsNoCase(FileNameOf(path), named);
  return IsSameImage(named, path);
}

ProcessIdentity IdentifyReportedProcess(DWORD pid, const std::wstring& imagePath,
                                        Milliseconds patience) {
  const ProcessIdentity process = AwaitProcess(pid, patience);
  if (process.creationTime == 0 || imagePath.empty()) return process;
  return RunsImage(pid, imagePath) ? process : ProcessIdentity{pid};
}

}  // namespace kelozipto
