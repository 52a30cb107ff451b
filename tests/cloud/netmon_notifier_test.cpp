#include "cloud/netmon_notifier.h"

#include <vector>

#include <doctest/doctest.h>

#include "base/text.h"
#include "support/recording_window.h"
#include "support/test_clock.h"

namespace kelozipto::test {
namespace {

TEST_CASE("A prompt is sent once, and those with an action only every eight hours") {
  using enum PromptType;
  TestClock clock;
  CNetmonNotifier notifier;
  const auto send = [&](PromptType type, DWORD pid, const wchar_t* text = L"text") {
    PromptRecord prompt{.size = sizeof prompt, .type = type, .pid = pid};
    CopyToField(prompt.text, text);
    notifier.Send(prompt);
  };
  send(kRule, 1);  // Counts as sent although nobody listens.

  const RecordingWindow window{L"KeloxNetmonMainWndClass"};
  send(kCpu, 1);
  send(kCpu, 1, L"other");
  send(kStyle1, 2);
  clock.Advance(8h - 1ms);
  send(kCpuAction, 3);
  send(kRule, 4);
  clock.Advance(1ms);
  send(kStart, 2);  // A repeat, which still starts the eight hours anew.
  send(kStyle5, 5);
  clock.Advance(8h);
  send(kExit, 3);

  std::vector<DWORD> pids;
  for (const ReceivedMessage& message : window.Received()) {
    CHECK(message.code == 0x481);
    pids.push_back(message.Record<PromptRecord>().pid);
  }
  CHECK(pids == std::vector<DWORD>{1, 2, 4, 3});
}

}  // namespace
}  // namespace kelozipto::test
