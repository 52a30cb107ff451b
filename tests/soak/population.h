// The programs of a busy machine, which come and go, and the tray that reports most of that. Every
// minute brings process ids, paths and file names that the library has not met before; with `fill`,
// so many that whatever the library remembers of them is full within a day. One thread.
#pragma once

#include <windows.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/standin_host.h"
#include "support/idle_program.h"
#include "support/sample_service.h"

namespace kelozipto::test {

// A group whose main program is never seen running, so that the rest counts as left behind.
inline constexpr wchar_t kOfficeGroup[] = L"Office";
inline constexpr wchar_t kOfficeProgram[] = L"C:\\Programs\\office.exe";

// The fill's own prompts name ids from here on.
inline constexpr DWORD kFirstFilledPromptPid = 500'000'000;

class Population {
 public:
  // Tells the cloud's stand-in its verdicts, and attaches the tray to the library.
  explicit Population(bool fill = false);
  Population(const Population&) = delete;
  Population& operator=(const Population&) = delete;
  ~Population();

  void Live(int minute);

 private:
  void StartProgram(int minute);
  void EndOldestProgram(int minute);
  void ReportFleeting(const std::wstring& path);
  void ReportFleeting(const std::wstring& path, const std::wstring& commandLine, bool exits);
  void GivePassingVerdict(int minute, const std::wstring& name, std::string_view xml);
  void ForgetPassingVerdicts(int minute);
  void Fill(int minute);
  void FillNames(int minute);
  void FillServices(int minute);
  void FillPrompts(int minute);

  const bool fill_;
  StandinHost tray_;
  std::deque<IdleProgram> programs_;
  std::optional<SampleService> service_;
  std::deque<std::pair<int, std::wstring>> passingVerdicts_;  // The minute each was given.
  DWORD lastFleetingPid_ = 1'000'000;
};

}  // namespace kelozipto::test
