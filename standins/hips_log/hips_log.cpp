// Stands in for the protection module's log library. Its log is UTF-8 text with one entry a line:
// the time in seconds since 1970, a blank, and the event's text. Every session reads the whole log.
//
//   1700000000 setup|Bundle:1234|SBS:abc|SBSN:def|

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/no_throw.h"
#include "base/numbers.h"
#include "base/text.h"
#include "suite/hips_log_contract.h"

namespace kelozipto {
namespace {

constexpr std::size_t kMaxLogBytes = 16 * kMiB;

class Reader final : public IHipsLogReader {
 public:
  BOOL ReadFirst(const wchar_t* logDataPath, HipsLogEntry* entry) override {
    return NoThrow(false, [&] {
      lines_ = Split(AsText(ReadWholeFile(logDataPath, kMaxLogBytes).value_or(Bytes{})), '\n');
      next_ = 0;
      return Read(*entry);
    });
  }

  BOOL ReadNext(HipsLogEntry* entry) override {
    return NoThrow(false, [&] { return Read(*entry); });
  }

 private:
  bool Read(HipsLogEntry& entry) {
    while (next_ < lines_.size()) {
      const std::string_view line = Trim(std::string_view{lines_[next_++]});
      const std::size_t blank = line.find(' ');
      if (blank == std::string_view::npos) continue;
      entry.unixTime = ParseInt64(line);
      CopyToField(entry.text, Utf8ToCString(line.substr(blank + 1)));
      return true;
    }
    return false;
  }

  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

}  // namespace

extern "C" {

__declspec(dllexport) CreateHipsLogReaderFunction CreateHipsLogReader;
__declspec(dllexport) CreateHipsLogReaderExFunction CreateHipsLogReaderEx;

// The interface has no way to release a reader.
IHipsLogReader* __stdcall CreateHipsLogReader() {
  return NoThrow(nullptr, [] { return new Reader; });
}

IHipsLogReader* __stdcall CreateHipsLogReaderEx(BOOL, DWORD) { return CreateHipsLogReader(); }

}  // extern "C"

}  // namespace kelozipto
