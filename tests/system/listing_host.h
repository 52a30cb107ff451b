// A host that has started the built library and asks it for its lists.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "support/loaded_library.h"
#include "support/recording_window.h"
#include "support/text_files.h"

namespace kelozipto::test {

// `attributes` and `blocks` are those of the rule's XML.
inline void Rate(std::wstring_view name, const std::string& attributes,
                 const std::string& blocks = {}) {
  GiveVerdict(name, "<reply><js " + attributes + "><rule>" + blocks + "</rule></js></reply>");
}

// Null when no record has that name.
template <class Record>
const Record* FindRecord(const Record* records, DWORD count, std::wstring_view name) {
  const auto found = std::find_if(records, records + count,
                                  [&](const Record& record) { return record.name == name; });
  return found == records + count ? nullptr : found;
}

class ListingHost : public LoadedLibrary {
 public:
  static constexpr UINT kAnswer = WM_APP;
  using Lists = std::unique_ptr<AllDataBlock, decltype(::FreeAllData)*>;

  // Returns once the start is complete.
  ListingHost() {
    InitZipto();
    Sync();
  }
  ~ListingHost() { TerminateZipto(); }

  // Waits until the library has served every request so far.
  void Sync() { Scan(0); }

  Lists Scan(DWORD options = kCollectPrograms | kCollectServices) {
    window.Clear();
    Require(GetAllData(window.Handle(), kAnswer, options, FALSE), "ask for the lists");
    const auto answers = WaitForCode(AllDataReply::kFinished);
    return {answers.at(answers.size() - 2).Block<AllDataBlock>(), FreeAllData};
  }

  // Scans until the cloud's answers have brought the lists to that length.
  Lists ScanUntil(std::size_t count) {
    Lists lists{nullptr, FreeAllData};
    const auto isComplete = [&] {
      lists = Scan();
      return lists->programCount + lists->serviceCount >= count;
    };
    Require(WaitUntil(isComplete), "see the lists fill");
    return lists;
  }

  RecordingWindow::Messages WaitForCode(auto code) const {
    return window.WaitForMatch(
        [&](const ReceivedMessage& answer) { return answer.wParam == static_cast<WPARAM>(code); });
  }

  RecordingWindow window;
};

}  // namespace kelozipto::test
