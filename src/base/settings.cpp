#include "base/settings.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>

#include "base/ini_file.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr wchar_t kSettingsFileName[] = L"Kelozipto.ini";
constexpr std::uint64_t kMaxSettingsBytes = 64 * kKiB;

struct EndpointSetting {
  const wchar_t* key;
  std::wstring Settings::*field;
};

constexpr EndpointSetting kEndpoints[] = {{L"config", &Settings::configEndpoint},
                                          {L"event", &Settings::eventEndpoint},
                                          {L"icon", &Settings::iconEndpoint},
                                          {L"stat", &Settings::statEndpoint}};

bool IsNotEmpty(std::string_view text) { return !text.empty(); }

template <std::size_t Length>
bool HasLength(std::string_view text) {
  return text.size() == Length;
}

template <std::size_t Digits>
bool IsHex(std::string_view text) {
  return text.size() == Digits && text.find_first_not_of("0123456789abcdefABCDEF") == text.npos;
}

struct SecretSetting {
  const wchar_t* section;
  const wchar_t* key;
  std::string Settings::*field;
  bool (*hasShape)(std::string_view);
};

constexpr SecretSetting kSecrets[] = {
    {L"salts", L"config", &Settings::configSalt, IsNotEmpty},
    {L"salts", L"lucky_bag", &Settings::luckyBagSuffix, IsNotEmpty},
    {L"salts", L"event", &Settings::eventSalt, IsNotEmpty},
    {L"salts", L"name_digest", &Settings::nameDigestSalt, IsNotEmpty},
    {L"keys", L"rsa_modulus", &Settings::rsaModulusHex, IsHex<256>},
    {L"keys", L"exe_event_key", &Settings::exeEventKey, HasLength<16>},
    {L"keys", L"exe_event_iv", &Settings::exeEventIv, HasLength<16>},
    {L"keys", L"white_list", &Settings::whiteListKey, HasLength<13>}};

void ReadEndpoints(const IniFile& file, Settings& settings) {
  for (const auto& [key, field] : kEndpoints) {
    const std::wstring text = file.ReadText(L"endpoints", key);
    const std::wstring_view endpoint = Trim(text, L"/");
    if (StartsWithNoCase(endpoint, L"http://") || StartsWithNoCase(endpoint, L"https://")) {
      settings.*field = endpoint;
    }
  }
}

void ReadSecrets(const IniFile& file, Settings& settings) {
  for (const auto& [section, key, field, hasShape] : kSecrets) {
    std::string value = CStringToUtf8(file.ReadText(section, key));
    if (hasShape(value)) settings.*field = std::move(value);
  }
  const std::string mask = CStringToUtf8(file.ReadText(L"keys", L"boot_time_mask"));
  if (IsHex<8>(mask)) {
    std::from_chars(mask.data(), mask.data() + mask.size(), settings.bootTimeMask, 16);
  }
}

void ReadSuiteNames(const IniFile& file, Settings& settings) {
  std::vector<std::wstring> publishers;
  for (const std::wstring& piece : Split(file.ReadText(L"suite", L"publishers"), L'|')) {
    if (const std::wstring_view name = Trim(piece); !name.empty()) publishers.emplace_back(name);
  }
  if (!publishers.empty()) settings.publisherNames = std::move(publishers);

  std::wstring updaterId = file.ReadText(L"suite", L"browser_updater_id");
  if (!updaterId.empty()) settings.browserUpdaterId = std::move(updaterId);
}

}  // namespace

Settings LoadSettings(const std::wstring& iniPath) {
  const IniFile file{iniPath, kMaxSettingsBytes};
  Settings settings;
  ReadEndpoints(file, settings);
  ReadSecrets(file, settings);
  ReadSuiteNames(file, settings);
  return settings;
}

const Settings& CurrentSettings() {
  static const Settings& settings = *new Settings{LoadSettings(MakeModulePath(kSettingsFileName))};
  return settings;
}

}  // namespace kelozipto
