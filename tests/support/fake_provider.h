// Plays the provider inside the test's own process: its two windows and its sections, which hold
// whatever the test puts there. It answers every request at once, unless it is told not to.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/handle.h"
#include "base/shared_section.h"
#include "base/text.h"
#include "model/provider_records.h"
#include "model/suite_windows.h"
#include "monitor/provider_client.h"
#include "monitor/requester_event.h"
#include "support/recording_window.h"

namespace kelozipto::test {

// The records one after the other.
Bytes Records(const auto&... records) {
  ByteWriter writer;
  (writer.Write(records), ...);
  return writer.Take();
}

class FakeProvider {
 public:
  FakeProvider() {
    PublishHeader({.size = sizeof(PerfCnHeader), .score = 61, .level = 1, .smartMode = TRUE});
    manager_.AnswerWith(WM_COPYDATA, [this](const ReceivedMessage& message) {
      if (message.data.size() == sizeof(PerfDataRequestBlock)) {
        const HANDLE event = message.Record<PerfDataRequestBlock>().event;
        RequesterEvent requester{event};
        // A reader inside the built library tells its own copy of this code about its event.
        const UniqueHandle fromLibrary{requester.IsTaken() ? nullptr : event};
        if (answers) requester.Set();
        if (answers && fromLibrary) SetEvent(fromLibrary.Get());
      }
      return 0;
    });
  }

  // Fills in the window.
  void PublishHeader(PerfCnHeader header) {
    header.window = manager_.Handle();
    Publish(kHeaderSection, AsBytes(header));
  }

  void Publish(const ProviderSection& section, ByteView content) {
    Withdraw(section);
    auto created = SharedSection::Create(section.NameFor(GetCurrentProcessId()), section.size);
    Require(created && content.size() <= section.size, "publish a section");
    std::ranges::copy(content, created->View().begin());
    sections_.emplace(section.stem, std::move(*created));
  }

  void Withdraw(const ProviderSection& section) { sections_.erase(section.stem); }

  std::vector<ItemCommand> Commands() const {
    std::vector<ItemCommand> commands;
    for (const ReceivedMessage& message : manager_.Received()) {
      if (CopyDataCode{message.code} != CopyDataCode::kItemCommand) continue;
      const auto block = message.Record<PerfItemCommandBlock>();
      commands.push_back({block.pid, FieldText(block.serviceName)});
    }
    return commands;
  }

  std::atomic<bool> answers = true;

 private:
  std::map<std::wstring_view, SharedSection> sections_;
  RecordingWindow netmon_{kNetmonMainWindowClass};
  RecordingWindow manager_{L"FakeManager", {}, RecordingWindow::kMessageOnly};
};

}  // namespace kelozipto::test
