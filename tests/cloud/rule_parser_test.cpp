/*
 * Feeds small XML texts to ParseRuleDescription and compares the fields of the resulting
 * RuleRecord with values worked out by hand. Parse supplies the document around one js element,
 * and ParseBlock builds on it to place one node with its text inside a rule element. The tables
 * pair an input with its expected numbers and are walked in a loop, where CAPTURE names the row
 * that failed. No state passes from one row to the next, so rows can be added or reordered.
 */
#include "cloud/rule_parser.h"

#include <climits>
#include <string>
#include <vector>

#include <doctest/doctest.h>

namespace kelozipto {
namespace {

// REQUIRE ends the test case when no rule comes back, so an empty result is not dereferenced.
// Attributes and children go in unescaped and must be well-formed XML themselves.
RuleRecord Parse(const std::wstring& attributes, const std::wstring& children = {}) {
  const auto rule = ParseRuleDescription(L"<r><js " + attributes + L">" + children + L"</js></r>");
  REQUIRE(rule);
  return *rule;
}

// The name is given because a rule without one has its levels ignored.
RuleRecord ParseBlock(const std::wstring& node, const std::wstring& text) {
  return Parse(L"name='a'", L"<rule><" + node + L">" + text + L"</" + node + L"></rule>");
}

TEST_CASE("A text that is empty, cut short, not XML or without attributes gives no rule") {
  // In the fifth text js is the root instead of a child of it, and in the last js has no
  // attributes, so the rule element below it does not count.
  for (const std::wstring text : {L"", L"<r><js name='a'", L"js.MEM:12||js.PEPATH:a", L"<r/>",
                                  L"<js name='a'/>", L"<r><js><rule><RUN/></rule></js></r>"}) {
    CAPTURE(text);
    CHECK_FALSE(ParseRuleDescription(text));
  }
}

TEST_CASE("A rule's levels come from its attributes, else from its sort value, and need a name") {
  // The hundreds of groupsort plus one give the level: 250 / 100 + 1 = 3. 299 still gives 3, while
  // 300 falls back to 1. An attribute that is present but out of range or not a number becomes 0
  // and is not replaced by the sort value: with groupsort 250 and gameadv 5, adv is 3 and gameadv
  // 0.
  const struct {
    std::wstring attributes;
    int adv, gameadv;
  } cases[] = {
      {L"adv='6' gameadv='3'", 0, 0},
      {L"name='a' ADV='6' gameadv='3'", 6, 3},
      {L"name='a' adv='5'", 5, 0},
      {L"name='a' adv='7' gameadv='-1'", 0, 0},
      {L"name='a' adv='x' groupsort='250'", 0, 0},
      {L"name='a' groupsort='99'", 1, 1},
      {L"name='a' groupsort='100'", 2, 2},
      {L"name='a' groupsort='299'", 3, 3},
      {L"name='a' groupsort='250' gameadv='5'", 3, 0},
      {L"name='a' groupsort='300'", 1, 1},
  };
  for (const auto& [attributes, adv, gameadv] : cases) {
    CAPTURE(attributes);
    const RuleRecord rule = Parse(attributes);
    CHECK(std::vector{rule.adv, rule.gameadv} == std::vector{adv, gameadv});
  }
}

TEST_CASE("A rule fills in its own name and the alert text of its category") {
  const RuleRecord rule = Parse(L"name='t.exe' groupext='{self}|o.exe' category='2' softid='-4'");
  CHECK(rule.groupext == L"t.exe|o.exe");
  CHECK(rule.alert_info == L"优化会直接关闭软件，请确保在关闭之前保存文件");
  CHECK(rule.softid == -4);
  // These two rules have no name and are still parsed. A rule's own text wins over that of its
  // category.
  CHECK(Parse(L"category='2' alert_info='own'").alert_info == L"own");
  CHECK(Parse(L"category='4'").alert_info.empty());
}

TEST_CASE("A block takes the rule's levels unless its node gives valid ones") {
  // There is no node for dead, yet it is labelled and inherits 3 and 2, with -1 in givenAdv to
  // show that nothing was given. RESP keeps its own 6, but its gameadv of 4 is refused, so the
  // rule's 2 applies.
  const RuleRecord rule =
      Parse(L"name='a' adv='3' gameadv='2'",
            L"<rule><RESP adv='6' gameadv='4' record='0'/><POP label='l' des='d'/></rule>");
  CHECK(rule.dead.IsLabelled());
  CHECK(std::vector{rule.dead.adv, rule.dead.gameadv, rule.dead.givenAdv} == std::vector{3, 2, -1});
  CHECK(std::vector{rule.resp.adv, rule.resp.givenAdv, rule.resp.gameadv, rule.resp.givenGameadv} ==
        std::vector{6, 6, 2, -1});
  CHECK(rule.resp.label.empty());
  CHECK_FALSE(rule.resp.record);
  CHECK((rule.pop.IsLabelled() && rule.pop.record && rule.pop.des == L"d"));
  CHECK_FALSE(rule.run.enabled);
}

TEST_CASE("CPU texts give two pairs, and a threshold of 0 stays 0") {
  // A missing number in the first pair takes its default, 20 for the threshold and 6 for the
  // duration, and thresholdDefaulted tells an absent threshold from a written 0. The second pair
  // has no defaults. A negative duration voids the pair instead of falling back.
  const struct {
    std::wstring text;
    std::vector<int> expected;
  } cases[] = {
      {L"30:10|x80:5", {30, 10, 80, 5, false}},
      {L"", {20, 6, 0, 0, true}},
      {L"||x80", {20, 6, 80, 0, true}},
      {L"45:", {45, 6, 0, 0, false}},
      {L"0:9", {0, 9, 0, 0, false}},
      {L"30:-1", {0, 0, 0, 0, false}},
  };
  for (const auto& [text, expected] : cases) {
    CAPTURE(text);
    const RuleCpuBlock cpu = ParseBlock(L"CPU", text).cpu;
    CHECK(std::vector<int>{cpu.threshold, cpu.duration, cpu.altThreshold, cpu.altDuration,
                           cpu.thresholdDefaulted} == expected);
  }
}

TEST_CASE("Thresholds are stored in bytes and saturate") {
  // IO counts in megabytes and NET in kilobytes. 4097 MB is 2^32 + 2^20 bytes, which would wrap to
  // 1 MB in 32 bits, hence the expected INT_MAX. An empty text gives the default, but a missing or
  // negative threshold before a colon gives zeros, and NET ignores what follows its first bar.
  const struct {
    std::wstring node;
    RuleThresholdBlock RuleRecord::*block;
    std::wstring text;
    int threshold, duration;
  } cases[] = {
      {L"IO", &RuleRecord::io, L"100", 100 << 20, 0},
      {L"IO", &RuleRecord::io, L"", 50 << 20, 0},
      {L"IO", &RuleRecord::io, L":5", 0, 0},
      {L"IO", &RuleRecord::io, L"-3:5", 0, 0},
      {L"IO", &RuleRecord::io, L"4097:5", INT_MAX, 5},
      {L"NET", &RuleRecord::net, L"300:20|999:99", 300 << 10, 20},
      {L"NET", &RuleRecord::net, L"|", 200 << 10, 0},
      {L"NET", &RuleRecord::net, L"|300:20", 200 << 10, 0},
      {L"GDI", &RuleRecord::gdi, L"99999999999:7", INT_MAX, 7},
  };
  for (const auto& [node, block, text, threshold, duration] : cases) {
    CAPTURE(text);
    const RuleThresholdBlock read = ParseBlock(node, text).*block;
    CHECK(std::vector{read.threshold, read.duration} == std::vector{threshold, duration});
  }
  // 4194305 KB is 2^32 + 1024 bytes, so a wrapped result would be 1024.
  CHECK(ParseBlock(L"NET2", L"4194305").net2.threshold == INT_MAX);
  const RuleMulprocBlock mulproc = ParseBlock(L"MULPROC", L"12:30").mulproc;
  CHECK((mulproc.enabled && mulproc.count == 12 && mulproc.duration == 30));
}

TEST_CASE("Memory texts give two sides, and a sign is not taken for their separator") {
  // In -700 the dash is the separator, so the low side keeps its default of 200. In -5:-1-600 the
  // third dash separates, and the negative numbers before it leave the low side at zero. A
  // percentage takes the place of the side's megabytes.
  const struct {
    std::wstring text;
    std::vector<std::int64_t> expected;  // Megabytes, per cent and duration of each side.
  } cases[] = {
      {L"", {200, 0, 0, 500, 0, 0}},        {L"100:5-8192:9", {100, 0, 5, 8192, 0, 9}},
      {L"10%:5-30%", {0, 10, 5, 0, 30, 0}}, {L"300", {300, 0, 0, 500, 0, 0}},
      {L"-700", {200, 0, 0, 700, 0, 0}},    {L"-5:-1-600", {0, 0, 0, 600, 0, 0}},
  };
  for (const auto& [text, expected] : cases) {
    CAPTURE(text);
    const RuleMemBlock mem = ParseBlock(L"MEM", text).mem;
    CHECK(std::vector<std::int64_t>{mem.lowBytes >> 20, mem.lowPercent, mem.lowDuration,
                                    mem.highBytes >> 20, mem.highPercent,
                                    mem.highDuration} == expected);
  }
}

TEST_CASE("Actions are read from START, EXIT and CPU2, which hides CPU") {
  const RuleRecord rule =
      Parse(L"name='a'",
            L"<rule><START action='url:{u}exe:{a.exe}param:{open' timeout='0'/>"
            L"<EXIT action='param:{-x}' timeout='4' type='2' oktext='OK'/>"
            L"<CPU>70</CPU><CPU2 action='url:{c}' notreport='1'>40</CPU2></rule>");
  // The brace of param is left open, so param stays empty, and a timeout of 0 becomes 10.
  const RuleAction& start = rule.start.action;
  CHECK(std::vector{start.exe, start.param, start.url} ==
        std::vector<std::wstring>{L"a.exe", L"", L"u"});
  CHECK(start.timeout == 10);
  const RuleAction& exit = rule.exit.action;
  CHECK((exit.param == L"-x" && exit.timeout == 4 && exit.type == 2 && exit.oktext == L"OK"));
  CHECK((rule.cpu.threshold == 40 && rule.cpu.notreport && rule.cpu.action.url == L"c"));
  // An action on CPU itself is not read; CPU2 is the node that can carry one.
  CHECK_FALSE(Parse(L"name='a'", L"<rule><CPU action='url:{c}'/></rule>").cpu.action.HasTarget());
}

TEST_CASE("Only a service with a valid start type gets a wanted state") {
  // Two of the seven parts survive. The others have a type out of range, no type or no name.
  // Unlike in groupext, {self} is kept as written.
  const RuleRecord rule =
      Parse(L"name='a'", L"<setservicestate>{self}:3|b:5|c|d:|e:-1|:2|f:4</setservicestate>");
  CHECK((rule.serviceStates == std::map<std::wstring, int>{{L"{self}", 3}, {L"f", 4}}));
}

}  // namespace
}  // namespace kelozipto
