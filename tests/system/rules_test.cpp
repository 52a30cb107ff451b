// What the built DLL does by itself, on the cloud's rules and on what other processes tell it.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include <doctest/doctest.h>

#include "base/bytes.h"
#include "base/text.h"
#include "base/window.h"
#include "host/standin_host.h"
#include "model/suite_windows.h"
#include "support/sample_program.h"
#include "support/sample_service.h"
#include "system/listing_host.h"
#include "system/manager_window.h"

namespace kelozipto::test {
namespace {

constexpr DWORD kTerminated = 99;

// A record laid out by hand, so that the library's own declaration of it is put to the test.
class RawRecord {
 public:
  explicit RawRecord(std::size_t size) : bytes(size) {}

  RawRecord& Put(std::size_t offset, DWORD number) { return PutBytes(offset, AsBytes(number)); }
  RawRecord& Put(std::size_t offset, std::wstring_view text) {
    return PutBytes(offset, AsBytes(text));
  }

  void SendToManager(ULONG_PTR code) const {
    REQUIRE(SendCopyData(FindManagerWindow(), code, bytes, SMTO_BLOCK, kPatience));
  }

  Bytes bytes;

 private:
  RawRecord& PutBytes(std::size_t offset, ByteView value) {
    std::ranges::copy(value, bytes.data() + offset);
    return *this;
  }
};

TEST_CASE("a level-6 rule ends its program, its group and its further programs, and nothing else") {
  Rate(L"pest.exe", R"(name="Pest" groupname="Pests" groupext="Toolbar" adv="6")");
  Rate(L"member.exe", R"(name="Member" groupname="PESTS" adv="1")");
  Rate(L"Feeder", R"(name="Feeder" groupname="Pests" adv="1")");
  Rate(L"toolbar.exe", R"(name="Toolbar" adv="1")");
  Rate(L"editor.exe", R"(name="Pests Editor" groupname="Pests Office" adv="3")");
  const SampleProgram member{L"member.exe"};
  const SampleService feeder{L"Feeder", {sample::kLinger}};
  const SampleProgram toolbar{L"toolbar.exe"};
  const SampleProgram editor{L"editor.exe"};
  const SampleProgram unrated{L"unrated.exe"};
  ListingHost host;
  host.ScanUntil(4);

  const SampleProgram pest{L"pest.exe"};
  host.Scan();
  CHECK(pest.WaitForExit() == kTerminated);
  CHECK(member.WaitForExit() == kTerminated);
  CHECK(feeder.WaitForExit() == kTerminated);
  CHECK(toolbar.WaitForExit() == kTerminated);
  host.Sync();
  CHECK(editor.IsRunning());
  CHECK(unrated.IsRunning());
}

TEST_CASE("a program that stands apart from its group is ended without it") {
  Rate(L"player.exe", R"(name="Player" groupname="Media" groupselfshow="1" adv="1")");
  Rate(L"recorder.exe", R"(name="Recorder" groupname="Media" adv="1")");
  const SampleProgram player{L"player.exe"};
  const SampleProgram recorder{L"recorder.exe"};
  ListingHost host;
  host.ScanUntil(2);

  const DWORD pid = player.Pid();
  host.KillProcess(player.Path().c_str(), &pid, 1);
  CHECK(player.WaitForExit() == kTerminated);
  host.Sync();
  CHECK(recorder.IsRunning());
}

TEST_CASE(
    "a program that has just ended still takes its group, its further programs and a service") {
  GiveVerdict(L"caller.exe",
              R"(<reply><js name="Caller" groupname="Talk" groupext="Relay" adv="1">)"
              R"(<setservicestate>{self}:2|Dialer:4</setservicestate><rule/></js></reply>)");
  Rate(L"member.exe", R"(name="Member" groupname="Talk" adv="1")");
  Rate(L"relay.exe", R"(name="Relay" adv="1")");
  const SampleProgram caller{L"caller.exe"};
  const SampleProgram member{L"member.exe"};
  const SampleProgram relay{L"relay.exe"};
  const SampleService dialer{L"Dialer"};
  ListingHost host;
  host.ScanUntil(3);

  caller.End();
  const DWORD pid = caller.Pid();
  host.KillProcess(caller.Path().c_str(), &pid, 1);
  CHECK(member.WaitForExit() == kTerminated);
  CHECK(relay.WaitForExit() == kTerminated);
  CHECK(dialer.StartType() == SERVICE_DISABLED);
}

TEST_CASE("a level-5 prompt reaches the network monitor's window byte for byte") {
  Rate(L"popper.exe", R"(name="Popper" groupname="A Product with a Long Name" adv="1")",
       R"(<POP adv="5" des="Shows advertisements" record="1"/>)");
  const SampleProgram popper{L"popper.exe"};
  const RecordingWindow netmon{kNetmonMainWindowClass};
  const ListingHost host;

  RawRecord expected{3280};
  expected.Put(0, 3280).Put(8, L"Shows advertisements").Put(88, popper.Path());
  expected.Put(608, popper.Pid()).Put(612, L"A Product with a Lo").Put(652, 30).Put(656, 1);
  const ReceivedMessage prompt = netmon.WaitForCount(1)[0];
  CHECK(prompt.code == 0x481);
  CHECK((prompt.data == expected.bytes));
  CHECK(popper.IsRunning());
}

TEST_CASE("a bundle event makes the program with that software id a bundled one") {
  Rate(L"extra.exe", R"(name="Extra" softid="77" adv="1")");
  Rate(L"wanted.exe", R"(name="Wanted" softid="78" adv="1")");
  const SampleProgram extra{L"extra.exe"};
  const SampleProgram wanted{L"wanted.exe"};
  ListingHost host;
  host.ScanUntil(2);
  const auto isBundled = [&](std::wstring_view name) {
    const auto lists = host.Scan();
    const ProcDataRecord* program = FindRecord(lists->programs, lists->programCount, name);
    return program && program->reason == Reason::kBundled;
  };
  CHECK_FALSE(isBundled(L"extra.exe"));

  // An event of another kind means nothing here.
  RawRecord{260}.Put(0, 1).Put(68, L"78").SendToManager(1001);
  RawRecord{260}.Put(68, L"77").SendToManager(1001);
  CHECK(WaitUntil([&] { return isBundled(L"extra.exe"); }));
  CHECK_FALSE(isBundled(L"wanted.exe"));
}

TEST_CASE(
    "a white-program record lets its program start in teen mode, until the list is reloaded") {
  ListingHost host;
  StandinHost tray;
  REQUIRE(host.InitTrayInterface(&tray));
  const RecordingWindow teenWindow;
  const auto switchTeenModeOn = [&] {
    host.TeenModeChanged(1, teenWindow.Handle());
    host.Sync();
  };
  const auto mayStart = [&](const std::wstring& path) {
    return tray.NotifyStart({0xFFFF0, 0, path, path}, L"D:\\launcher.exe") == kNoticePassed;
  };
  switchTeenModeOn();
  CHECK_FALSE(mayStart(L"D:\\Games\\chess.exe"));

  RawRecord{1244}.Put(204, L"d:\\games\\CHESS.exe").SendToManager(2128);
  RawRecord{1244}.SendToManager(2128);  // An empty path permits nothing.
  CHECK(mayStart(L"D:\\Games\\chess.exe"));
  CHECK_FALSE(mayStart(L"D:\\Games\\shooter.exe"));

  switchTeenModeOn();
  CHECK_FALSE(mayStart(L"D:\\Games\\chess.exe"));
}

}  // namespace
}  // namespace kelozipto::test
