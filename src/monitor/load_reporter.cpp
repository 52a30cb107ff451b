#include "monitor/load_reporter.h"

#include <cstddef>
#include <utility>

#include "base/file_version.h"
#include "base/numbers.h"
#include "base/text.h"
#include "monitor/process_image.h"

namespace kelozipto {
namespace {

struct EventWords {
  const wchar_t* type;
  const wchar_t* valueName;
};

// In the order of LoadKind.
constexpr EventWords kEventWords[] = {
    {L"HighCPU", L"cpu"}, {L"HighIO", L"io"}, {L"HighMemory", L"memory"}};

}  // namespace

std::wstring GetProcessVersionString(DWORD pid) {
  return FormatFileVersion(GetProcessImagePath(pid)).value_or(L"0.0.0.0");
}

bool LoadReporter::IsReported(LoadKind kind, const std::wstring& name) const {
  return names_.Contains(kind, name);
}

void LoadReporter::ReportProcess(LoadKind kind, const HeavyProcess& process) const {
  if (names_.Add(kind, process.name)) Publish(kind, process, {});
}

void LoadReporter::ReportHighCpuService(const HeavyProcess& host,
                                        const std::wstring& serviceName) const {
  if (!host.name.empty() && names_.Add(LoadKind::kCpu, serviceName)) {
    Publish(LoadKind::kCpu, host, serviceName);
  }
}

void LoadReporter::Publish(LoadKind kind, const HeavyProcess& process,
                           const std::wstring& serviceName) const {
  const EventWords& words = kEventWords[static_cast<std::size_t>(kind)];
  SuiteEvent event{{L"type", words.type}, {L"process", process.name}};
  if (!serviceName.empty()) event.emplace_back(L"serviceName", serviceName);
  event.emplace_back(words.valueName, Format(L"%d", SaturateToInt(process.value)));
  event.emplace_back(L"cmdline", commandLines_.GetProcessCommandLine(process.pid));
  event.emplace_back(L"version", GetProcessVersionString(process.pid));
  events_.PublishEvent(std::move(event));
}

}  // namespace kelozipto
