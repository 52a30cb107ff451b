// What a deployment chooses: where its services are, and the values that it shares with them and
// with the suite's other programs. The defaults are below; Kelozipto.ini beside the module
// overrides them, under the section and key named at each field. Read-only once loaded, so any
// thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kelozipto {

struct Settings {
  // [endpoints] A scheme and host, without a final slash. An empty endpoint is never contacted.
  std::wstring configEndpoint;  // config
  std::wstring eventEndpoint;   // event
  std::wstring iconEndpoint;    // icon
  std::wstring statEndpoint;    // stat

  // [salts]
  std::string configSalt = "perfconf{6B1F0C52-93A7-4E0D-8C35-D27A41E9B608}";      // config
  std::string luckyBagSuffix = "417";                                             // lucky_bag
  std::string eventSalt = "3f9c1d7ab0e64258a1c47e90d5b2f683";                     // event
  std::string nameDigestSalt = "kelozipt{A4D82E17-5C6B-49F3-B0E1-7F93C58D264A}";  // name_digest

  // [keys]
  std::string rsaModulusHex;                     // rsa_modulus: 256 digits, or empty for no key
  std::string exeEventKey = "kelozipto.events";  // exe_event_key: 16 characters
  std::string exeEventIv = "qhzrmvtkxbnwdlpf";   // exe_event_iv: 16 characters
  std::string whiteListKey = "wkrtplmzqvhsd";    // white_list: 13 characters
  DWORD bootTimeMask = 0x5A3C96E1;               // boot_time_mask: 8 hex digits

  // [suite]
  std::vector<std::wstring> publisherNames{L"ZodaZuvo"};  // publishers: separated by "|"
  std::wstring browserUpdaterId = L"{C81E5F3A-2D94-4B76-9A08-E6F1B7D3405C}";  // browser_updater_id
};

// The defaults with the file's overrides. A value that is missing, empty or of the wrong shape
// leaves its default.
Settings LoadSettings(const std::wstring& iniPath);

// Loaded on first use.
const Settings& CurrentSettings();

}  // namespace kelozipto
