#include "support/siblings.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/bytes.h"
#include "base/ini_file.h"
#include "base/paths.h"
#include "base/text.h"
#include "support/text_files.h"
#include "support/waiting.h"

namespace kelozipto::test {
namespace {

constexpr wchar_t kKillToolGateName[] = L"KillToolGate";

IniFile KillToolSettings() { return AnyIniFile(MakeSuitePath(L"netmon\\Dozered.ini")); }

IniFile TrafficFigures() { return AnyIniFile(MakeSuitePath(L"netmon\\Kelonetctrl.ini")); }

void Set(const IniFile& file, const std::wstring& section, const std::wstring& key,
         std::int64_t value) {
  Require(file.WriteInt(section, key, value), "write a stand-in's settings");
}

void SetFlow(const std::wstring& section, const TotalFlowRecord& flow) {
  const IniFile figures = TrafficFigures();
  Set(figures, section, L"firstTotal", flow.firstTotal);
  Set(figures, section, L"secondTotal", flow.secondTotal);
  Set(figures, section, L"firstRate", flow.firstRate);
  Set(figures, section, L"secondRate", flow.secondRate);
}

// Takes the text up to the next tab off the front of a logged event.
std::wstring TakeField(std::wstring_view& line) {
  const std::wstring field{line.substr(0, line.find(L'\t'))};
  line.remove_prefix(std::min(field.size() + 1, line.size()));
  return ReplaceAll(ReplaceAll(ReplaceAll(field, L"%0A", L"\n"), L"%09", L"\t"), L"%25", L"%");
}

}  // namespace

Traffic::Traffic() { DeleteFileW(TrafficFigures().Path().c_str()); }

Traffic::~Traffic() { DeleteFileW(TrafficFigures().Path().c_str()); }

void Traffic::SetDriverRunning(bool running) const {
  Set(TrafficFigures(), L"driver", L"running", running);
}

void Traffic::SetTotal(const TotalFlowRecord& flow) const { SetFlow(L"total", flow); }

void Traffic::SetProcess(DWORD pid, const TotalFlowRecord& flow) const {
  SetFlow(std::to_wstring(pid), flow);
}

void Traffic::RemoveProcess(DWORD pid) const {
  Require(TrafficFigures().DeleteSection(std::to_wstring(pid)), "remove a process's traffic");
}

KillToolGate::KillToolGate() : event_(CreateEventW(nullptr, TRUE, FALSE, kKillToolGateName)) {
  Require(event_ && KillToolSettings().WriteText(L"kill", L"gate", kKillToolGateName),
          "close the kill tool's gate");
}

KillToolGate::~KillToolGate() {
  DeleteFileW(KillToolSettings().Path().c_str());
  SetEvent(event_.Get());
}

std::vector<std::wstring> ReadSiblingLog(const wchar_t* log) {
  return Split(Utf8ToCString(ReadTextFile(MakeSuitePath(log))), L'\n');
}

std::vector<ChannelEvent> ReadChannelEvents() {
  std::vector<ChannelEvent> events;
  for (std::wstring_view line : ReadSiblingLog(L"wardex\\Trailmend.log")) {
    ChannelEvent& event = events.emplace_back();
    while (!line.empty()) event.push_back({TakeField(line), TakeField(line)});
  }
  return events;
}

void SetChannelRefusing(bool refusing) {
  Set(AnyIniFile(MakeSuitePath(L"wardex\\Trailmend.ini")), L"channel", L"refuse", refusing);
}

void WriteHipsLog(std::string_view entries) {
  WriteTextFile(MakeSuitePath(L"ipc\\galaxy2.dat"), entries);
}

void SetSolidState(wchar_t driveLetter, bool solidState) {
  Set(AnyIniFile(MakeSuitePath(L"Appvault\\KeloOpt.ini")), L"solid-state", {driveLetter},
      solidState);
}

MissingSibling::MissingSibling(std::wstring_view relativePath)
    : path_(MakeSuitePath(relativePath)), hidingPlace_(path_ + L".away") {
  Require(MoveFileW(path_.c_str(), hidingPlace_.c_str()), "take a sibling away");
}

void MissingSibling::ReplaceWithVersion(const FileVersion& version) const {
  std::string image = ReadTextFile(hidingPlace_);
  const std::size_t fixedInfo = image.rfind(AsText(AsBytes(DWORD{VS_FFI_SIGNATURE})));
  Require(fixedInfo != std::string::npos, "find the version resource");
  const WORD words[] = {version.minor, version.major, version.revision, version.build};
  std::memcpy(&image[fixedInfo + offsetof(VS_FIXEDFILEINFO, dwFileVersionMS)], words, sizeof words);
  WriteTextFile(path_, image);
}

MissingSibling::~MissingSibling() {
  MoveFileExW(hidingPlace_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace kelozipto::test
