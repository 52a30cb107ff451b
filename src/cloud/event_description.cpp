#include "cloud/event_description.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/bytes.h"
#include "base/fault_guard.h"
#include "base/file_version.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/shared_section.h"
#include "base/system_facts.h"
#include "base/text.h"
#include "base/window.h"
#include "cloud/json_text.h"
#include "suite/util_library.h"

namespace kelozipto {
namespace {

constexpr wchar_t kGameModeSection[] = L"KeloxGameModeMapping";
constexpr DWORD kLeastGameModeBytes = 20;

struct GameModeMappingHeader {
  DWORD size;
  DWORD reserved[2];
  DWORD gameMode;
};
static_assert(sizeof(GameModeMappingHeader) == 16);

// The service's numbers.
constexpr int kWatchProgram = 1;
constexpr int kWatchMode = 2;
constexpr int kOperationOn = 1;
constexpr int kOperationOff = 2;
constexpr int kKindEduMode = 2;
constexpr int kKindGameMode = 4;
constexpr int kKindInGame = 2;

struct KindIn {
  DWORD utilityValue;
  int kind;
};
constexpr KindIn kKindsIn[] = {{2, 4}, {16, 3}, {1, 1}};

std::optional<int> ReadKindIn() {
  const auto value = CUtilLibClient::Instance().QueryValue();
  if (!value) return std::nullopt;
  for (const auto& [utilityValue, kind] : kKindsIn) {
    if (utilityValue == *value) return kind;
  }
  if (ReadGameModeMapping() == 0) return std::nullopt;
  return kKindInGame;
}

// 0 when another process has been given the id since the event, which may have been held back.
DWORD PidUnlessReused(const ProcessIdentity& process) {
  if (process.creationTime == 0) return process.pid;
  const std::uint64_t creationTime = IdentifyProcess(process.pid).creationTime;
  return creationTime == 0 || creationTime == process.creationTime ? process.pid : 0;
}

// Local time, counted like Unix time.
std::optional<std::int64_t> ReadLaunchTime(DWORD pid) {
  const UniqueHandle process = OpenProcessForQuery(pid);
  const auto times = process ? QueryProcessTimes(process.Get()) : std::nullopt;
  if (!times) return std::nullopt;
  const FILETIME created = ToFileTime(times->creationTime);
  FILETIME local{};
  if (!FileTimeToLocalFileTime(&created, &local)) return std::nullopt;
  return FileTimeToUnixTime(ToUint64(local));
}

bool HasVisibleWindow(DWORD pid) {
  if (pid == 0) return false;
  bool found = false;
  ForEachTopLevelWindow([&](HWND window) {
    found = IsWindowVisible(window) && ProcessIdOfWindow(window) == pid;
    return !found;
  });
  return found;
}

std::optional<DWORD> ReadFreeSystemDriveMib() {
  ULARGE_INTEGER freeBytes{};
  if (!GetDiskFreeSpaceExW(WindowsFolder().c_str(), nullptr, nullptr, &freeBytes)) {
    return std::nullopt;
  }
  return SaturateToDword(freeBytes.QuadPart / kMiB);
}

// A rule that lists nothing gives no key; one whose pieces all fail gives an empty array.
void AddList(Json::Value& event, const char* key, std::wstring_view listed,
             const std::function<bool(const std::wstring&)>& passes) {
  const std::vector<std::wstring> pieces = SplitToLowerCase(listed, L'|');
  if (pieces.empty()) return;
  Json::Value& list = event[key] = Json::Value{Json::arrayValue};
  for (const std::wstring& piece : pieces) {
    if (passes(piece)) list.append(CStringToUtf8(piece));
  }
}

void AddRule(Json::Value& event, const RuleRecord& rule, const IProcessTable& processes,
             const CCloudVerdictCache& verdicts) {
  if (!rule.name.empty()) event["name"] = CStringToUtf8(rule.name);
  if (!rule.groupname.empty()) event["groupname"] = CStringToUtf8(rule.groupname);
  if (rule.softid > 0) event["softid"] = static_cast<Json::UInt>(rule.softid);

  // The table keeps a program that has just ended until its next scan.
  const auto recorded = processes.GetProcessPathMap();
  AddList(event, "runproc", rule.runproc, [&](const std::wstring& name) {
    return std::ranges::any_of(recorded, [&](const auto& process) {
      return EqualsNoCase(FileNameOf(process.second), name) &&
             IdentifyProcess(process.first).creationTime != 0;
    });
  });
  AddList(event, "existproc", rule.existproc,
          [&](const std::wstring& name) { return verdicts.HasImageName(name); });
  AddList(event, "existsoft", rule.existsoft, [&](const std::wstring& number) {
    const std::int64_t softId = ParseInt64(number);
    return softId > 0 && verdicts.HasSoftId(softId);
  });
}

void AddProgram(Json::Value& event, DWORD pid, const std::wstring& imagePath) {
  event["watch_type"] = kWatchProgram;
  event["fver"] = CStringToUtf8(FormatFileVersion(imagePath).value_or(L""));
  if (const auto time = ReadLaunchTime(pid)) event["launch_time"] = std::to_string(*time);
  if (const auto kind = ReadKindIn()) event["kind_in"] = *kind;
}

void AddMode(Json::Value& event, EventRequestKind kind) {
  event["watch_type"] = kWatchMode;
  event["kind_watch"] = kind == EventRequestKind::kEduMode ? kKindEduMode : kKindGameMode;
}

void AddMachine(Json::Value& event) {
  const OSVERSIONINFOEXW& version = COSVersionCheck::Instance().GetVersionInfo();
  event["osver"] = Format("%lu.%lu", version.dwMajorVersion, version.dwMinorVersion);
  event["lowpc"] = IsLowConfigCached() ? 1 : 0;
  if (const auto freeMib = ReadFreeSystemDriveMib()) event["cdfs"] = Json::UInt{*freeMib};
}

}  // namespace

std::string DescribeEvent(const EventRequestRecord& record, const IProcessTable& processes,
                          const CCloudVerdictCache& verdicts) {
  const DWORD pid = PidUnlessReused(record.process);
  Json::Value event;
  event["operation"] = record.value != 0 ? kOperationOn : kOperationOff;
  event["delay"] = record.rule ? record.rule->delay : 0;
  event["btsp"] = HasVisibleWindow(pid) ? 1 : 0;
  if (record.kind == EventRequestKind::kProgram) {
    AddProgram(event, pid, record.imagePath);
  } else {
    AddMode(event, record.kind);
  }
  if (record.rule) AddRule(event, *record.rule, processes, verdicts);
  AddMachine(event);
  return WriteJson(event);
}

DWORD ReadGameModeMapping() {
  const auto section = SharedSection::Open(kGameModeSection);
  if (!section) return 0;
  const auto header = GuardedCall(
      std::nullopt, [&] { return ByteReader{section->View()}.Read<GameModeMappingHeader>(); });
  return header && header->size >= kLeastGameModeBytes ? header->gameMode : 0;
}

}  // namespace kelozipto
