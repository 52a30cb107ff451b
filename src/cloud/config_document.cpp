#include "cloud/config_document.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstddef>

#include "base/numbers.h"
#include "base/text.h"
#include "cloud/json_text.h"

namespace kelozipto {
namespace {

using Figure = PerfConfig::Figure;
using Switch = PerfConfig::Switch;

constexpr std::size_t kMaxPercentCharacters = 19;
constexpr DWORD kMillisecondsPerMinute = 60'000;

// One section of the document. Its attributes count only when they are texts.
class Section {
 public:
  Section(const Json::Value& config, std::string_view name)
      : self_(JsonPath(config, {name, "@self"})), attributes_(JsonMember(self_, "attributes")) {}

  bool HasAttributes() const { return attributes_.isObject(); }

  DWORD Version() const {
    return static_cast<DWORD>(JsonInteger(JsonMember(self_, "version")).value_or(0));
  }
  std::string Value() const { return JsonText(JsonMember(self_, "value")).value_or(""); }
  std::vector<std::wstring> ValueLines() const { return Split(Utf8ToCString(Value()), L'\n'); }

  std::string Text(std::string_view key) const {
    return JsonText(JsonMember(attributes_, key)).value_or("");
  }

  std::optional<int> Int(std::string_view key) const {
    if (!JsonMember(attributes_, key).isString()) return std::nullopt;
    return ParseInt(Text(key));
  }

  // A negative number wraps to a huge one, which every threshold takes for "never".
  Figure Number(std::string_view key, std::uint64_t unit = 1) const {
    const auto number = Int(key);
    if (!number) return std::nullopt;
    return SaturateToDword(static_cast<DWORD>(*number) * unit);
  }

  Figure NumberIn(std::string_view key, int least, int most, Figure otherwise = {}) const {
    const auto number = Int(key);
    if (!number) return std::nullopt;
    return *number >= least && *number <= most ? Number(key) : otherwise;
  }

  Switch IsOne(std::string_view key) const { return Int(key) ? Switch{Int(key) == 1} : Switch{}; }
  Switch IsNotZero(std::string_view key) const {
    return Int(key) ? Switch{Int(key) != 0} : Switch{};
  }

 private:
  const Json::Value& self_;
  const Json::Value& attributes_;
};

PerfConfig::JsCache ParseJsCache(const Section& section) {
  PerfConfig::JsCache jsCache{.version = section.Version()};
  if (const std::string limits = section.Text("cache"); !limits.empty()) {
    jsCache.limits = ParseCacheLimits(Utf8ToCString(limits));
  }
  for (const std::wstring& line : section.ValueLines()) {
    const std::size_t first = line.find(L'*');
    const std::size_t last = line.rfind(L'*');
    if (last - first > 1) jsCache.purgedPaths.push_back(line.substr(first + 1, last - first - 1));
  }
  return jsCache;
}

PerfConfig::Ico ParseIco(const Section& section) {
  PerfConfig::Ico ico{.version = section.Version()};
  if (!section.Text("cache").empty()) ico.expiryDays = section.Int("cache");
  for (const std::wstring& line : section.ValueLines()) {
    const std::size_t colon = line.find(L':');
    const bool labelled = colon != line.npos && colon > 0 && colon + 1 < line.size();
    ico.refreshedIds.push_back(ParseInt64(labelled ? line.substr(colon + 1) : line));
  }
  return ico;
}

// "2.5%" gives 25. Not atof, which would follow the host's locale.
int ParsePerMille(std::string_view text) {
  const std::string_view number = Trim(text.substr(0, kMaxPercentCharacters), " \t+");
  double percent = 0;
  std::from_chars(number.data(), number.data() + number.size(), percent);
  constexpr double kSlack = 1e-9;  // In binary, 0.3 lies just below three tenths.
  const double perMille = percent * 10 + kSlack;
  return perMille > 0 ? static_cast<int>(std::min(perMille, 1000.0)) : 0;
}

PerfConfig::ReportLog ParseReportLog(const Section& section) {
  PerfConfig::ReportLog reportLog{.includesLowEnd = section.Int("reportlow") == 1,
                                  .sampledPerMille = ParsePerMille(section.Text("reportpercent")),
                                  .mulprocLimit = section.Number("reportmulproc"),
                                  .cpuSampling = section.IsOne("cpucalc")};
  reportLog.minCpu = section.Number("reportmincpu").value_or(reportLog.minCpu);
  return reportLog;
}

PerfConfig::SlowWnd ParseSlowWnd(const Section& section) {
  return {.present = section.HasAttributes(),
          .enabled = section.IsNotZero("IsEnable"),
          .scanTime = section.NumberIn("SlowWndScanTime", 10'000, INT_MAX, 600'000),
          .maxSlowTime = section.NumberIn("MaxSlowTime", 1, 5000, 5000),
          .lowSlowTime = section.NumberIn("LowSlowTime", 1, 5000, 400),
          .highSlowTime = section.NumberIn("HighSlowTime", 1, 5000, 800),
          .showSlowTime = section.NumberIn("ShowSlowTime", 1, 5000, 999)};
}

PerfConfig::PerfLevel ParsePerfLevel(const Section& section) {
  return {.cpuMax = section.Number("cpu_max"),
          .cpuMed = section.Number("cpu_med"),
          .cpuMin = section.Number("cpu_min"),
          .ioMax = section.Number("io_max", kMiB),
          .ioMed = section.Number("io_med", kMiB),
          .ioMin = section.Number("io_min", kMiB)};
}

PerfConfig::TimeControl ParseTimeControl(const Section& section) {
  return {.residualAfterMs = section.Number("residual_after", kMillisecondsPerMinute),
          .pdhDelaySeconds = section.NumberIn("pdh_delay", 1, INT_MAX)};
}

std::optional<ResourceShares> ParseWeights(const Section& section) {
  const ResourceShares weights{.disk = section.Number("io").value_or(0),
                               .memory = section.Number("mem").value_or(0),
                               .cpu = section.Number("cpu").value_or(0),
                               .network = section.Number("net").value_or(0)};
  // In 64 bits, where a negative weight cannot make up for one above 100.
  const auto sum = std::uint64_t{weights.disk} + weights.memory + weights.cpu + weights.network;
  if (sum != 100) return std::nullopt;
  return weights;
}

PerfConfig::SmartCalc ParseSmartCalc(const Section& section) {
  return {.weights = ParseWeights(section),
          .ioMax = section.NumberIn("iomax", 1, 100),
          .memMax = section.NumberIn("memmax", 1, 100),
          .cpuMax = section.NumberIn("cpumax", 1, 100),
          .netMax = section.NumberIn("netmax", 1, 100),
          .historyLength = section.NumberIn("avgcount", 3, 20)};
}

PerfConfig::Residue ParseResidue(const Section& section) {
  return {.scansProcesses = section.IsOne("calcproc"),
          .scansServices = section.IsOne("calcservice")};
}

bool ParsePushBrowser(const Section& section) { return section.Int("switch") == 1; }

PerfConfig::ConfChange ParseConfChange(const Section& section) {
  return {.hardwareDays = section.Int("hardwareday"), .whiteListVersion = section.Value()};
}

std::string ParseConfValue(const Section& section) { return section.Value(); }

PerfConfig::Galaxy ParseGalaxy(const Section& section) {
  return {.spanMinutes = section.Int("span") != 0 ? section.Number("span") : std::nullopt,
          .requestSwitch = section.IsNotZero("switch")};
}

PerfConfig::Display ParseDisplay(const Section& section) {
  return {.enabled = section.IsNotZero("enabled"),
          .bootTimeMin = section.Number("boottime_min"),
          .bootTimeDiff = section.Number("boottime_diff")};
}

std::string WideToOemString(std::wstring_view text) {
  const int length = SaturateToInt(text.size());
  const int size =
      WideCharToMultiByte(CP_OEMCP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string oem(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, text.data(), length, oem.data(), size, nullptr, nullptr);
  return oem;
}

}  // namespace

std::optional<PerfConfig> ParseConfigReply(std::string_view reply) {
  const Json::Value root = ReadJson(reply);
  const Json::Value& data = JsonMember(root, "data");
  const Json::Value& config = JsonPath(data.isObject() ? data : root, {"JS", "perfconfig"});
  if (!ReportsSuccess(root) || !config.isObject()) return std::nullopt;

  return PerfConfig{.jsCache = ParseJsCache({config, "jscache"}),
                    .ico = ParseIco({config, "ico"}),
                    .reportLog = ParseReportLog({config, "reportlog"}),
                    .slowWnd = ParseSlowWnd({config, "slowwnd"}),
                    .perfLevel = ParsePerfLevel({config, "perflevel"}),
                    .timeControl = ParseTimeControl({config, "timecontrol"}),
                    .smartCalc = ParseSmartCalc({config, "smartcalc"}),
                    .residue = ParseResidue({config, "residue"}),
                    .pushBrowser = ParsePushBrowser({config, "pushbrowser"}),
                    .confChange = ParseConfChange({config, "perfcloudconfchg"}),
                    .confValue = ParseConfValue({config, "perfcloudconfval"}),
                    .galaxy = ParseGalaxy({config, "galaxy"}),
                    .display = ParseDisplay({config, "display"})};
}

bool IsNewerWhiteList(std::string_view offeredVersion, std::wstring_view loadedVersion) {
  return offeredVersion > WideToOemString(loadedVersion);
}

}  // namespace kelozipto
