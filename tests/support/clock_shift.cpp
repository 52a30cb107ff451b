#include "support/clock_shift.h"

#include <string>

#include "base/text.h"
#include "model/messages.h"
#include "support/import_table.h"
#include "support/waiting.h"

namespace kelozipto::test {
namespace {

std::wstring SectionName(DWORD pid) { return Format(L"KeloziptoClockShift.%lu", pid); }

volatile LONG* OffsetIn(const std::optional<SharedSection>& section) {
  return section && section->View().size() >= sizeof(LONG)
             ? reinterpret_cast<volatile LONG*>(section->View().data())
             : nullptr;
}

// The host's own section, which lasts as long as the process.
std::optional<SharedSection> hostSection;
volatile LONG* hostOffset = nullptr;

DWORD OffsetMs() { return static_cast<DWORD>(InterlockedCompareExchange(hostOffset, 0, 0)); }

DWORD WINAPI ShiftedTickCount() { return GetTickCount() + OffsetMs(); }

void WINAPI ShiftedSystemTimeAsFileTime(FILETIME* time) {
  GetSystemTimeAsFileTime(time);
  *time = ToFileTime(ToUint64(*time) + std::uint64_t{OffsetMs()} * kFileTimeUnitsPerMillisecond);
}

}  // namespace

bool ShiftClockOf(HMODULE library) {
  if (!hostOffset) {
    hostSection = SharedSection::Create(SectionName(GetCurrentProcessId()), sizeof(LONG));
    hostOffset = OffsetIn(hostSection);
  }
  return hostOffset &&
         ReplaceImport(library, "kernel32.dll", "GetTickCount",
                       reinterpret_cast<const void*>(&ShiftedTickCount)) &&
         ReplaceImport(library, "kernel32.dll", "GetSystemTimeAsFileTime",
                       reinterpret_cast<const void*>(&ShiftedSystemTimeAsFileTime));
}

ClockShift::ClockShift(DWORD hostPid)
    : section_(SharedSection::Open(SectionName(hostPid), FILE_MAP_READ | FILE_MAP_WRITE)) {
  Require(OffsetIn(section_) != nullptr, "find the host's clock");
}

ClockShift ClockShift::Of(HMODULE library) {
  Require(ShiftClockOf(library), "shift the library's clock");
  return ClockShift{GetCurrentProcessId()};
}

void ClockShift::Advance(Milliseconds span) const {
  InterlockedExchangeAdd(OffsetIn(section_), static_cast<LONG>(span.count()));
}

void ClockShift::PassSeconds(HWND manager, int seconds) const {
  while (seconds-- > 0) {
    Advance(1s);
    SendMessageW(manager, WM_TIMER, static_cast<WPARAM>(TimerId::kTick), 0);
  }
}

}  // namespace kelozipto::test
