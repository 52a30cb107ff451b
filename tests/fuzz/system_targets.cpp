// What other programs and drivers leave for the library: registry values, log entries, command
// lines and the disks' own data.

#include "cloud/exe_event_settings.h"
#include "fuzz/aes_encrypt.h"
#include "fuzz/target.h"
#include "monitor/disk_records.h"
#include "monitor/image_path_resolver.h"
#include "monitor/smart_records.h"
#include "optimise/bundle_log.h"

namespace kelozipto::fuzz {
namespace {

constexpr char kExeEvents[] = R"({"open":["a.exe","\u7a0b.exe"],"close":["b.exe"]})";

// The number in the second entry is 2^53 + 1, the first whole number that a double can't hold.
const std::vector<std::string> kBundleEntries = {"Install|Bundle:1234|SBS:a|SBSN:b|",
                                                 "|SB:9007199254740993|SBSN:c|x"};

const std::vector<std::string> kRundllArguments = {R"("C:\a b\c.dll",Entry 1)", "/sta {0-1}",
                                                   " -localserver a.dll, #2"};

constexpr char kDiskList[] =
    "Name  PNPDeviceID\r\r\n\\\\.\\PHYSICALDRIVE0  SCSI\\DISK&VEN_A\\4&0\r\r\n";

// Two bytes of version, then attributes of twelve; 9 is the one that counts the hours.
std::string SmartTable() {
  std::string table(2 + 3 * 12, '\1');
  // Offset 26 is where the third attribute starts; the two before it are filled with 1.
  table[2 + 2 * 12] = 9;
  return table;
}

// Two targets share this: `exe_event_value` has its encrypted bytes mutated, `exe_event_json` its
// plain text, which is encrypted only afterwards.
bool ReadExeEvents(ByteView value) {
  return ParseExeEventValue(value, kAesKeyAndIv, kAesKeyAndIv).has_value();
}

bool ReadBundleEntry(ByteView text) { return ParseBundleEntry(1, AsWideText(text)).has_value(); }

// Formatting the records puts the parser's whole result to use; an empty text counts as a refusal.
bool ReadBundleRecords(ByteView text) {
  return !FormatBundleRecords(ParseBundleRecords(AsWideText(text))).empty();
}

bool ReadRundllArguments(ByteView text) { return ParseRundllArgs(AsWideText(text)).has_value(); }

bool ReadDiskList(ByteView output) { return !ParseDiskList(AsText(output)).empty(); }

bool ReadSmartTable(ByteView table) { return FindPowerOnHours(table).has_value(); }

}  // namespace

// The parsers of wide text have their samples in plain bytes, which `Widen` doubles after the
// mutation. A target without an envelope gets the mutated bytes as they are.
std::vector<Target> SystemTargets() {
  return {
      {"exe_event_value", {AesEncrypt(kExeEvents)}, ReadExeEvents},
      {"exe_event_json", {kExeEvents}, ReadExeEvents, AesEncrypt},
      {"bundle_entry", kBundleEntries, ReadBundleEntry, Widen},
      {"bundle_records", {"1234|1700000000|a|b;-5|7|c|d;"}, ReadBundleRecords, Widen},
      {"rundll_arguments", kRundllArguments, ReadRundllArguments, Widen},
      {"disk_list", {kDiskList}, ReadDiskList},
      {"smart_table", {SmartTable()}, ReadSmartTable},
  };
}

}  // namespace kelozipto::fuzz
