#include "cloud/exe_event_settings.h"

#include <algorithm>
#include <utility>

#include "base/numbers.h"
#include "base/paths.h"
#include "base/registry.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/window.h"
#include "cloud/aes.h"
#include "cloud/json_text.h"
#include "model/suite_windows.h"

namespace kelozipto {
namespace {

constexpr wchar_t kMessageKey[] = L"SOFTWARE\\KeloAppvault\\message";
constexpr auto kNoticeTimeout = 2000ms;
// Any program of the user may write the value and have it read again, and its names are searched
// at each start and end of a program: a few thousand names are plenty.
constexpr std::size_t kMaxListBytes = 64 * kKiB;

std::vector<std::wstring> ReadNames(const Json::Value& list) {
  std::vector<std::wstring> names;
  if (!list.isArray()) return names;
  for (const Json::Value& name : list) {
    if (name.isString()) names.push_back(JsonWideText(name));
  }
  return names;
}

void SendPushTip(PushTipNotice notice, ByteView data = {}) {
  SendCopyData(FindWindowW(kPushTipWindowClass, kPushTipWindowTitle),
               static_cast<ULONG_PTR>(notice), data, SMTO_NORMAL, kNoticeTimeout);
}

}  // namespace

std::optional<ExeEventLists> ParseExeEventValue(ByteView value, std::string_view key,
                                                std::string_view iv) {
  const auto plain = AesCbcDecrypt(AsBytes(key), AsBytes(iv), value);
  if (!plain) return std::nullopt;
  const Json::Value lists = ReadJson(FieldText(AsText(*plain)));
  // Under a wrong key, one value in twenty begins with a digit and so passes for a number.
  if (!lists.isObject()) return std::nullopt;
  return ExeEventLists{ReadNames(JsonMember(lists, "open")), ReadNames(JsonMember(lists, "close"))};
}

CExeEventSettings& CExeEventSettings::Instance() {
  static CExeEventSettings& instance = *new CExeEventSettings;
  return instance;
}

void CExeEventSettings::Load() {
  const auto key = RegistryKey::Open(HKEY_CURRENT_USER, kMessageKey);
  if (!key) return;
  enabled_ = key.ReadDword(L"game_mode") == 1u;

  const Settings& settings = CurrentSettings();
  const Bytes value = key.ReadBinary(L"exe_event", kMaxListBytes).value_or(Bytes{});
  auto lists = ParseExeEventValue(value, settings.exeEventKey, settings.exeEventIv);
  if (lists) *lists_.Lock() = std::move(*lists);
}

void CExeEventSettings::NotifyPushTip(const ProcessEventRecord& event) const {
  const std::wstring fileName = FileNameOf(event.imagePath);
  if (!IsListed(fileName, event.started)) return;
  SendPushTip(event.started ? PushTipNotice::kProgramStarted : PushTipNotice::kProgramEnded,
              AsBytes(fileName + L'\0'));
}

void CExeEventSettings::OnGameModeChanged(DWORD mode) {
  if (!enabled_ || lastGameMode_.exchange(mode) == mode) return;
  if (mode == 0) SendPushTip(PushTipNotice::kGameModeEnded);
}

bool CExeEventSettings::IsListed(std::wstring_view fileName, bool started) const {
  const auto lists = lists_.Lock();
  return std::ranges::any_of(
      started ? lists->openNames : lists->closeNames,
      [&](const std::wstring& name) { return EqualsNoCase(name, fileName); });
}

}  // namespace kelozipto
