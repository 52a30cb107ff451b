// A small host of Kelozipto: it starts the library, shows the load, lists what could be closed and
// runs the one-click speed-up. `make demo` runs it in a throwaway Windows.
//
// The library answers a request by posting messages to a window of the host. A block that comes
// with such a message is the host's, and goes back through one of the freeing exports.

#include <windows.h>

#include <cstdio>
#include <memory>
#include <span>

#include "kelozipto/kelozipto.h"
#include "scene.h"

namespace {

using namespace kelozipto;

constexpr UINT kAnswerMessage = WM_APP;
constexpr DWORD kPauseMs = 1000;
constexpr double kMiB = 1024 * 1024;

template <class T>
using Block = std::unique_ptr<T, decltype([](T* block) { FreePointer(block); })>;
using Findings =
    std::unique_ptr<AllDataBlock, decltype([](AllDataBlock* all) { FreeAllData(all); })>;

// A real host would handle these messages in its window procedure.
MSG WaitForAnswer(HWND window) {
  MSG answer{};
  GetMessageW(&answer, window, kAnswerMessage, kAnswerMessage);
  return answer;
}

// Takes charge of the block that came with an answer.
template <class Owner>
Owner Take(const MSG& answer) {
  return Owner{reinterpret_cast<typename Owner::pointer>(answer.lParam)};
}

// ---- What could be closed ----------------------------------------------------------------------

Findings Scan(HWND window) {
  Findings findings;
  if (!GetAllData(window, kAnswerMessage, kCollectPrograms | kCollectServices, FALSE)) return {};
  for (;;) {
    const MSG answer = WaitForAnswer(window);
    const AllDataReply reply{answer.wParam};
    if (reply == AllDataReply::kData) findings = Take<Findings>(answer);
    if (reply == AllDataReply::kFinished) return findings;
  }
}

// A scan lists what has a verdict and asks the cloud about the rest, so with an empty cache it
// takes a moment for the list to fill.
Findings ScanUntilListed(HWND window, DWORD expected) {
  constexpr int kAttempts = 60;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Sleep(kPauseMs);
    Findings findings = Scan(window);
    if (findings && findings->programCount + findings->serviceCount >= expected) return findings;
  }
  return {};
}

const char* Describe(Reason reason) {
  switch (reason) {
    case Reason::kNone: return "-";
    case Reason::kAdvised: return "advised";
    case Reason::kHung: return "not responding";
    case Reason::kPopups: return "shows pop-ups";
    case Reason::kStartup: return "starts at boot";
    case Reason::kHighCpu: return "high CPU load";
    case Reason::kMemory:
    case Reason::kHighUsage: return "uses much memory";
    default: return "other";
  }
}

// The records of programs and of services have these fields in common.
void PrintRow(const auto& record) {
  const wchar_t* const group = record.extension ? record.extension->groupName : L"-";
  std::printf("  %-20ls %-10ls %-18s %5.0f MiB  %s\n", record.name, group, Describe(record.reason),
              record.memory / kMiB, record.checked ? "yes" : "no");
}

void PrintFindings(const AllDataBlock& findings) {
  std::printf("\nWhat could be closed\n");
  std::printf("  %-20s %-10s %-18s %9s  %s\n", "NAME", "GROUP", "REASON", "MEMORY", "SELECTED");
  for (const auto& program : std::span{findings.programs, findings.programCount}) PrintRow(program);
  for (const auto& service : std::span{findings.services, findings.serviceCount}) PrintRow(service);
}

// ---- The load ----------------------------------------------------------------------------------

void PrintLoad() {
  constexpr const char* kLevels[] = {"calm", "busy", "overloaded"};
  IBallInfo* const ball = CreateBallInfo();
  if (!ball) return;
  const DWORD on = TRUE;
  ball->SetOption(BallOption::kOwnCpuUsage, &on, sizeof on);  // From one Refresh to the next.
  ball->Refresh();
  Sleep(kPauseMs);
  ball->Refresh();
  std::printf("This machine is %s and %s\n", IsLowConfig() ? "low-end" : "well equipped",
              kLevels[ball->GetDisplayLevel()]);
  std::printf("  the ball shows %lu (level %lu); CPU %lu %%, memory %lu %%\n",
              ball->GetDisplayValue(), ball->GetDisplayLevel(), ball->GetCpuUsage(),
              ball->GetMemoryUsage());
  ball->Release();
}

// ---- The one-click speed-up --------------------------------------------------------------------

// False once the run has finished.
bool PrintProgress(const MSG& report) {
  switch (Progress{report.wParam}) {
    case Progress::kUnselectedCount:
      std::printf("  leaving %ld of the items alone\n", report.lParam);
      break;
    case Progress::kStarted: std::printf("  started\n"); break;
    case Progress::kProgram:
      if (const auto program = Take<Block<OptmItemEntry>>(report)) {
        std::printf("  closed %ls (process %lu)\n", program->name, program->pid);
      }
      break;
    case Progress::kWorkingSetsTrimmed: std::printf("  trimmed the working sets\n"); break;
    case Progress::kService:
      if (const auto service = Take<Block<OptmItemEntry>>(report)) {
        std::printf("  stopping the service %ls\n", service->name);
      }
      break;
    case Progress::kFinished:
      if (const auto memory = Take<Block<MemoryReport>>(report)) {
        std::printf("  finished: %.0f MiB were free before, %.0f MiB after\n",
                    memory->availableBefore / kMiB, memory->availableAfter / kMiB);
      }
      return false;
    default: break;
  }
  return true;
}

void SpeedUp(HWND window) {
  std::printf("\nSpeeding up\n");
  bool running = FastOptm2(window, kAnswerMessage);
  while (running) running = PrintProgress(WaitForAnswer(window));
}

}  // namespace

int wmain() {
  const demo::Scene scene;
  const HWND window = CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, {}, {}, nullptr);

  InitZipto();
  SetSmartMode(TRUE);  // The ball shows a score of the whole load, not just of the memory.
  if (const Findings findings = ScanUntilListed(window, scene.RatedCount())) {
    PrintLoad();
    PrintFindings(*findings);
    SpeedUp(window);
  }
  std::printf("\nAfterwards\n");
  const bool succeeded = scene.PrintOutcome();
  TerminateZipto();

  DestroyWindow(window);
  return succeeded ? 0 : 1;
}
