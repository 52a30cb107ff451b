#include "cloud/exe_event_settings.h"

#include <string>

#include <doctest/doctest.h>

#include "base/registry.h"
#include "base/text.h"
#include "support/cloud_server.h"
#include "support/recording_window.h"

namespace kelozipto::test {
namespace {

struct ExeEventFixture {
  void Load(DWORD gameMode, const std::string& value) {
    const auto key = RegistryKey::Create(HKEY_CURRENT_USER, L"SOFTWARE\\KeloAppvault\\message");
    key.WriteDword(L"game_mode", gameMode);
    key.WriteBinary(L"exe_event", AsBytes(value));
    settings.Load();
  }

  std::string Encrypted(const char* json) const { return server.Encode(Encoding::kExeEvent, json); }

  void Notify(bool started, const wchar_t* path) {
    settings.NotifyPushTip({.started = started, .imagePath = path});
  }

  // Those since the last call, each as "code size text;".
  std::wstring Notices() {
    std::wstring notices;
    for (const ReceivedMessage& notice : window.Received()) {
      notices +=
          Format(L"%lX %u %s;", notice.code, notice.data.size(), WideTextIn(notice.data).c_str());
    }
    window.Clear();
    return notices;
  }

  CloudServer server;
  RecordingWindow window{L"MsgSrvPushTipClass", L"@newsld_svc.007#"};
  CExeEventSettings settings;
};

TEST_CASE_FIXTURE(ExeEventFixture, "Listed starts and exits are announced, whatever the switch") {
  Load(0, Encrypted(R"({"open":[7,"Game.EXE"],"close":["游戏.exe"]})"));
  for (const bool started : {true, false}) {
    for (const wchar_t* path : {L"C:\\x\\game.Exe", L"C:\\游戏.exe", L"C:\\game.exe\\other.exe"}) {
      Notify(started, path);
    }
  }
  CHECK(Notices() == L"50434F50 18 game.Exe;5043434C 14 游戏.exe;");
}

TEST_CASE_FIXTURE(ExeEventFixture, "A value that cannot be read leaves the earlier lists") {
  Load(0, Encrypted(R"({"open":["a.exe"]})"));
  for (const std::string& value :
       {std::string{}, Encrypted("{}") + 'x', Encrypted("{\"open\":"), Encrypted("7 and noise")}) {
    Load(0, value);
    Notify(true, L"C:\\a.exe");
    CHECK(Notices() == L"50434F50 12 a.exe;");
  }
  Load(0, Encrypted(R"({"open":{"name":"a.exe"}})"));
  Notify(true, L"C:\\a.exe");
  CHECK(Notices() == L"");
}

TEST_CASE_FIXTURE(ExeEventFixture,
                  "The end of game mode is announced once, while the switch is 1") {
  for (const DWORD gameMode : {0, 2, 1}) {
    Load(gameMode, "");
    for (const DWORD mode : {0, 1, 2, 0, 0}) settings.OnGameModeChanged(mode);
    CHECK(Notices() == (gameMode == 1 ? L"47414D45 0 ;" : L""));
  }
}

}  // namespace
}  // namespace kelozipto::test
