// A host that hands the built library programs and services to close, and hears how the run went.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/text.h"
#include "support/sample_program.h"
#include "system/listing_host.h"

namespace kelozipto::test {

using Steps = std::vector<Progress>;

// The program as the host would hand it over.
inline ProcDataRecord Choose(DWORD pid, const std::wstring& path, BOOL checked = TRUE) {
  ProcDataRecord record{.pid = pid, .checked = checked};
  CopyToField(record.name, FileNameOf(path));
  CopyToField(record.path, path);
  return record;
}

inline ProcDataRecord Choose(const SampleProgram& program, BOOL checked = TRUE) {
  return Choose(program.Pid(), program.Path(), checked);
}

struct RunReport {
  Steps steps;
  std::vector<OptmItemEntry> items;
  MemoryReport memory{};
};

class RunningHost : public ListingHost {
 public:
  void Request(decltype(::DoOptm)* request) {
    window.Clear();
    REQUIRE(request(window.Handle(), kAnswer));
  }

  RunReport AwaitEnd() const {
    RunReport report;
    for (const ReceivedMessage& message : WaitForCode(Progress::kFinished)) {
      const Progress step = report.steps.emplace_back(Progress{message.wParam});
      if (step == Progress::kUnselectedCount) continue;
      if (step == Progress::kProgram || step == Progress::kService) {
        report.items.push_back(*message.Block<OptmItemEntry>());
      }
      if (step == Progress::kFinished) report.memory = *message.Block<MemoryReport>();
      FreePointer(message.Block<void>());
    }
    return report;
  }

  RunReport Run(decltype(::DoOptm)* request) {
    Request(request);
    return AwaitEnd();
  }
};

}  // namespace kelozipto::test
