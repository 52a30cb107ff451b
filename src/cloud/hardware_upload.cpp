#include "cloud/hardware_upload.h"

#include <windows.h>

#include <shlobj.h>

#include <string>

#include <pugixml.hpp>

#include "base/clock.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/registry.h"
#include "base/scope_exit.h"
#include "base/text.h"
#include "monitor/hardware_profile.h"

namespace kelozipto {
namespace {

constexpr wchar_t kStatKey[] = L"SOFTWARE\\ZodaZuvo\\stat";
constexpr wchar_t kLastUploadValue[] = L"uploadlasttime";

std::wstring CacheFolder() {
  const std::wstring appData = SpecialFolder(CSIDL_COMMON_APPDATA);
  return JoinPath(appData.empty() ? WindowsFolder() : appData, L"deepscan");
}

bool OpenLibrary(CCloudQueryLib& library) {
  const std::wstring folder = CacheFolder();
  EnsureFolder(folder);
  return library.Load(MakeSuitePath(kCloudQueryLibraryFile)) &&
         library.OpenCache(JoinPath(folder, L"speedmem3.hg"));
}

void StoreMachineLevel(std::wstring_view reply) {
  const auto level = ParseMachineLevel(reply);
  if (!level) return;
  RegistryKey::Create(HKEY_LOCAL_MACHINE, kStatKey)
      .WriteDword(L"machinelevel", static_cast<DWORD>(*level));
}

}  // namespace

bool IsHardwareUploadDue(int days, std::int64_t lastUpload, std::int64_t now) {
  if (days <= 0) return days == 0;
  return std::chrono::seconds{now - lastUpload} >= std::chrono::days{days};
}

std::optional<int> ParseMachineLevel(std::wstring_view reply) {
  pugi::xml_document document;
  if (!document.load_string(CStringToUtf8(reply).c_str())) return std::nullopt;
  const pugi::xml_node root = document.document_element();
  const pugi::xml_node js = root.name() == std::string_view{"js"} ? root : root.child("js");
  const pugi::xml_node level = js.child("level");
  if (!level) return std::nullopt;
  return ParseInt(level.child_value());
}

void HardwareUpload::ScheduleHardwareUpload(int days) {
  const auto key = RegistryKey::Create(HKEY_LOCAL_MACHINE, kNetmonKey);
  key.WriteDword(L"hdinfupday", static_cast<DWORD>(days));
  const DWORD lastUpload = key.ReadDword(kLastUploadValue).value_or(0);
  if (cancelled_ || !IsHardwareUploadDue(days, lastUpload, UnixTime())) return;

  Upload();
  if (!cancelled_) key.WriteDword(kLastUploadValue, static_cast<DWORD>(UnixTime()));
}

void HardwareUpload::Cancel() {
  cancelled_ = true;
  if (const auto library = library_.Lock(); *library) (*library)->CancelQuery();
}

void HardwareUpload::Upload() {
  CCloudQueryLib library;
  if (!OpenLibrary(library)) return;
  *library_.Lock() = &library;
  const ScopeExit withdraw{[this] { *library_.Lock() = nullptr; }};

  SmartQueryArray queries;
  const std::size_t index = queries.Add({});  // It is about no file, so it has no key.
  queries.SetText(index, BuildHardwareProfile());
  if (!cancelled_ && library.NetQuery(queries, index, 1)) StoreMachineLevel(queries.Text(index));
}

}  // namespace kelozipto
