#include "cloud/config_document.h"

#include <string>
#include <utility>
#include <vector>

#include <doctest/doctest.h>

namespace kelozipto::test {
namespace {

PerfConfig ParseSelf(const std::string& section, const std::string& self) {
  return ParseConfigReply(R"({"JS":{"perfconfig":{")" + section + R"(":{"@self":)" + self + "}}}}")
      .value();
}

PerfConfig Parse(const std::string& section, const std::string& attributes) {
  return ParseSelf(section, R"({"attributes":{)" + attributes + "}}");
}

PerfConfig Parse(const std::string& section, const std::string& key, const std::string& text) {
  return Parse(section, '"' + key + R"(":")" + text + '"');
}

TEST_CASE("A reply counts only when it reports success and holds a configuration") {
  const std::pair<const char*, bool> cases[] = {
      {R"({"errno":0,"data":{"JS":{"perfconfig":{}}}})", true},
      {R"({"data":[],"JS":{"perfconfig":{"ico":7,"galaxy":{"@self":{"attributes":[]}}}}})", true},
      {R"({"data":{},"JS":{"perfconfig":{}}})", false},
      {R"({"errno":1,"JS":{"perfconfig":{}}})", false},
      {R"({"errno":"busy","JS":{"perfconfig":{}}})", false},
      {R"({"JS":{"perfconfig":[]}})", false},
      {R"([{"JS":{"perfconfig":{}}}])", false},
      {"", false}};
  for (const auto& [reply, counts] : cases) {
    const std::string text = reply;
    CAPTURE(text);
    CHECK(ParseConfigReply(reply).has_value() == counts);
  }
}

TEST_CASE("The two cache sections read their limits and their lines differently") {
  CHECK(Parse("jscache", "cache", "3|100").jsCache.limits == CacheLimits{3, 100});
  CHECK(Parse("jscache", "cache", "7").jsCache.limits == CacheLimits{0, 0});
  CHECK_FALSE(Parse("jscache", "cache", "").jsCache.limits);
  CHECK(Parse("ico", "cache", "7|100").ico.expiryDays == 7);
  CHECK_FALSE(Parse("ico", "cache", "").ico.expiryDays);

  const auto jsCache =
      ParseSelf("jscache", R"({"version":-1,"value":"*foo*bar*\n\n*\n**\nnone\nx*a*y"})").jsCache;
  CHECK(jsCache.version == 0xFFFFFFFF);
  CHECK(jsCache.purgedPaths == std::vector<std::wstring>{L"foo*bar", L"a"});

  const auto ico = ParseSelf("ico", R"({"version":"3","value":"a:5000000000\n12\n13:\n:14"})").ico;
  CHECK(ico.version == 0);
  CHECK(ico.refreshedIds == std::vector<std::int64_t>{5'000'000'000, 12, 13, 0});
}

TEST_CASE("A machine is sampled by the rate in thousandths, a low-end one only on request") {
  const std::pair<const char*, int> rates[] = {{"2.5%", 25}, {"0.3", 3}, {" 7", 70}, {"150%", 1000},
                                               {"-5%", 0},   {"nan", 0}, {"%5", 0}};
  for (const auto& [text, rate] : rates) {
    CHECK(Parse("reportlog", "reportpercent", text).reportLog.sampledPerMille == rate);
  }

  const auto some = Parse("reportlog", "reportpercent", "2.5%").reportLog;
  CHECK(some.minCpu == 101);
  CHECK(some.Samples(3024, false));
  CHECK_FALSE(some.Samples(3025, false));
  CHECK_FALSE(some.Samples(0, true));
}

TEST_CASE("A figure out of range gives way to its fallback, or is left out") {
  CHECK(Parse("slowwnd", "LowSlowTime", "5000").slowWnd.lowSlowTime == 5000u);
  CHECK(Parse("slowwnd", "LowSlowTime", "5001").slowWnd.lowSlowTime == 400u);
  CHECK(Parse("slowwnd", "MaxSlowTime", "0").slowWnd.maxSlowTime == 5000u);
  CHECK(Parse("slowwnd", "SlowWndScanTime", "9999").slowWnd.scanTime == 600'000u);
  CHECK(Parse("smartcalc", "iomax", "100").smartCalc.ioMax == 100u);
  CHECK_FALSE(Parse("smartcalc", "iomax", "101").smartCalc.ioMax);
  CHECK_FALSE(Parse("smartcalc", "avgcount", "2").smartCalc.historyLength);
  CHECK_FALSE(Parse("timecontrol", "pdh_delay", "0").timeControl.pdhDelaySeconds);
  CHECK_FALSE(Parse("galaxy", "span", "0").galaxy.spanMinutes);
  CHECK(Parse("residue", "calcproc", "2").residue.scansProcesses == false);
  CHECK(Parse("perflevel", "io_max", "4096").perfLevel.ioMax == MAXDWORD);
}

TEST_CASE("The four weights count only when they add up to 100") {
  CHECK(Parse("smartcalc", R"("io":"60","mem":"40")").smartCalc.weights.value().memory == 40);
  CHECK_FALSE(Parse("smartcalc", R"("io":"60","mem":"30")").smartCalc.weights);
  CHECK_FALSE(Parse("smartcalc", R"("io":"150","mem":"-50")").smartCalc.weights);
}

TEST_CASE("White-list versions are compared byte by byte") {
  CHECK(IsNewerWhiteList("2021", L"2020"));
  CHECK(IsNewerWhiteList("2020a", L"2020"));
  CHECK(IsNewerWhiteList("1", L""));
  CHECK_FALSE(IsNewerWhiteList("2020", L"2020"));
  CHECK_FALSE(IsNewerWhiteList("10", L"9"));
  CHECK_FALSE(IsNewerWhiteList("", L""));
}

}  // namespace
}  // namespace kelozipto::test
