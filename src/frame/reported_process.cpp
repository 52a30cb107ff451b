#include "frame/reported_process.h"

#include <iterator>

#include "base/paths.h"
#include "base/text.h"
#include "cloud/verdict_entry.h"
#include "kelozipto/records.h"
#include "monitor/process_image.h"

namespace kelozipto {
namespace {

constexpr auto kPollInterval = 25ms;

// The host's lists give a program's file name cut to fit this, with its terminator.
constexpr std::size_t kCutNameLength = std::size(ProcDataRecord{}.name) - 1;

ProcessIdentity AwaitProcess(DWORD pid, Milliseconds patience) {
  ProcessIdentity process = IdentifyProcess(pid);
  for (auto waited = 0ms; process.creationTime == 0 && waited < patience; waited += kPollInterval) {
    Pause(kPollInterval);
    process = IdentifyProcess(pid);
  }
  return process;
}

bool IsBareFileName(const std::wstring& name) { return FileNameOf(name) == name; }

// A name cut to a shorter length than the lists' own could stand for any number of programs.
bool NamesFile(std::wstring_view named, std::wstring_view fileName) {
  const bool isCut = named.size() == kCutNameLength && fileName.size() > kCutNameLength;
  return isCut ? StartsWithNoCase(fileName, named) : EqualsNoCase(fileName, named);
}

bool RunsImage(DWORD pid, const std::wstring& imagePath) {
  const std::wstring actual = GetProcessImagePath(pid);
  // Of a process that may not be opened only the name is known.
  if (actual.empty()) {
    const std::wstring baseName = GetProcessBaseName(pid);
    if (IsBareFileName(imagePath)) return NamesFile(imagePath, baseName);
    return EqualsNoCase(FileNameOf(NormalizeNtPath(imagePath)), baseName);
  }
  return NamesImage(imagePath, actual);
}

std::wstring PlainestForm(const std::wstring& path) {
  return NormaliseForMatching(LongPath(NormalizeNtPath(path)));
}

}  // namespace

bool IsSameImage(const std::wstring& first, const std::wstring& second) {
  return EqualsNoCase(first, second) || PlainestForm(first) == PlainestForm(second);
}

bool NamesImage(const std::wstring& named, const std::wstring& path) {
  if (named.empty()) return false;
  if (IsBareFileName(named)) return NamesFile(named, FileNameOf(path));
  return IsSameImage(named, path);
}

ProcessIdentity IdentifyReportedProcess(DWORD pid, const std::wstring& imagePath,
                                        Milliseconds patience) {
  const ProcessIdentity process = AwaitProcess(pid, patience);
  if (process.creationTime == 0 || imagePath.empty()) return process;
  return RunsImage(pid, imagePath) ? process : ProcessIdentity{pid};
}

}  // namespace kelozipto
