#include "cloud/rule_parser.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/numbers.h"
#include "base/text.h"
#include "suite/xml_document.h"

namespace kelozipto {
namespace {

constexpr int kHighestAdv = kLevelCloseAtOnce;
constexpr int kHighestGameadv = kLevelClosedByOneClick;
constexpr int kHighestStartType = SERVICE_DISABLED;
constexpr auto npos = std::wstring_view::npos;

// By category, from 1.
constexpr const wchar_t* kDefaultAlertTexts[] = {
    L"优化会结束进程，请根据需要谨慎关闭",
    L"优化会直接关闭软件，请确保在关闭之前保存文件",
    L"优化会结束进程，可能导致电脑部分功能异常",
};

// A node's attributes, fetched once.
class Attributes {
 public:
  explicit Attributes(const XmlNode& node) : attributes_(node.Attributes()) {}

  bool Empty() const { return attributes_.empty(); }

  std::wstring Text(std::wstring_view name) const {
    const std::wstring* const value = Find(name);
    return value ? *value : L"";
  }

  int Number(std::wstring_view name, int fallback = 0) const {
    const std::wstring* const value = Find(name);
    return value ? ParseInt(*value) : fallback;
  }

 private:
  const std::wstring* Find(std::wstring_view name) const {
    const std::wstring* value = nullptr;
    for (const XmlAttribute& attribute : attributes_) {
      if (EqualsNoCase(attribute.name, name)) value = &attribute.value;
    }
    return value;
  }

  std::vector<XmlAttribute> attributes_;
};

int LevelOr(int level, int highest, int fallback) {
  return level >= 0 && level <= highest ? level : fallback;
}

int LevelOfGroupSort(int groupsort) {
  if (groupsort >= 100 && groupsort < 200) return kLevelPreselected;
  if (groupsort >= 200 && groupsort < 300) return kLevelClosedByOneClick;
  return 1;
}

// `amount` is not negative.
std::int64_t Scale(int amount, std::uint64_t unit) {
  return amount * static_cast<std::int64_t>(unit);
}

void ReadProgramAttributes(const Attributes& js, RuleRecord& rule) {
  rule.name = js.Text(L"name");
  rule.groupname = js.Text(L"groupname");
  rule.groupsort = js.Number(L"groupsort");
  rule.noncheck = js.Number(L"noncheck");
  rule.softid = js.Number(L"softid");
  rule.groupselfshow = js.Number(L"groupselfshow");
  rule.groupext = ReplaceAll(js.Text(L"groupext"), kSelfName, rule.name);
  rule.category = js.Number(L"category");
  rule.alert_info = js.Text(L"alert_info");
  rule.hide15min = js.Number(L"hide15min") != 0;
  rule.returnappvault = js.Number(L"returnappvault") != 0;
  rule.win10soft = js.Number(L"win10soft") != 0;
  rule.operation = js.Number(L"operation");
  rule.delay = js.Number(L"delay");
  rule.runproc = js.Text(L"runproc");
  rule.existproc = js.Text(L"existproc");
  rule.existsoft = js.Text(L"existsoft");
  rule.ids = js.Text(L"ids");

  if (!rule.name.empty()) {
    const int adv = js.Number(L"adv", LevelOfGroupSort(rule.groupsort));
    rule.adv = LevelOr(adv, kHighestAdv, 0);
    rule.gameadv = LevelOr(js.Number(L"gameadv", adv), kHighestGameadv, 0);
  }
  if (rule.alert_info.empty() && rule.category >= 1 &&
      rule.category <= std::ssize(kDefaultAlertTexts)) {
    rule.alert_info = kDefaultAlertTexts[rule.category - 1];
  }
}

// The node of a block, once its level attributes are read.
struct BlockNode {
  Attributes attributes;
  std::wstring text;
};

std::optional<BlockNode> ReadRuleNodeAttributes(const XmlNode& root, const std::wstring& name,
                                                const RuleRecord& rule, RuleLevelBlock& block) {
  block.adv = rule.adv;
  block.gameadv = rule.gameadv;
  const auto node = root.Select(L"js/rule/" + name);
  if (!node) return std::nullopt;

  Attributes attributes{*node};
  block.enabled = true;
  block.givenAdv = LevelOr(attributes.Number(L"adv", kNoLevel), kHighestAdv, kNoLevel);
  block.givenGameadv = LevelOr(attributes.Number(L"gameadv", kNoLevel), kHighestGameadv, kNoLevel);
  if (block.givenAdv != kNoLevel) block.adv = block.givenAdv;
  if (block.givenGameadv != kNoLevel) block.gameadv = block.givenGameadv;
  block.record = attributes.Number(L"record", 1) == 1;
  block.label = attributes.Text(L"label");
  block.des = attributes.Text(L"des");
  return BlockNode{std::move(attributes), std::wstring{Trim(node->Text())}};
}

// What stands between `marker` and the next closing brace.
std::wstring BracedText(std::wstring_view action, std::wstring_view marker) {
  const std::size_t at = action.find(marker);
  if (at == npos) return {};
  const std::wstring_view rest = action.substr(at + marker.size());
  const std::size_t end = rest.find(L'}');
  return end == npos ? L"" : std::wstring{rest.substr(0, end)};
}

void ReadRuleActionAttributes(const Attributes& attributes, RuleAction& action) {
  const std::wstring text = attributes.Text(L"action");
  action.exe = BracedText(text, L"exe:{");
  action.param = BracedText(text, L"param:{");
  action.url = BracedText(text, L"url:{");
  action.oktext = attributes.Text(L"oktext");
  if (const int timeout = attributes.Number(L"timeout"); timeout != 0) action.timeout = timeout;
  action.type = attributes.Number(L"type");
  action.picurl = attributes.Text(L"picurl");
}

// "amount:duration". Without a duration, that number stays as it is.
void ParsePair(std::wstring_view text, int& amount, int& duration) {
  amount = ParseInt(text);
  const std::size_t colon = text.find(L':');
  if (colon != npos && colon > 0 && colon + 1 < text.size()) {
    duration = ParseInt(text.substr(colon + 1));
  }
  if (amount < 0 || duration < 0) amount = duration = 0;
}

// "threshold:duration|xthreshold:duration", where any character but a digit marks the second pair.
void ParseCpuRuleText(std::wstring_view text, RuleCpuBlock& cpu) {
  cpu.thresholdDefaulted = true;
  for (const std::wstring_view part : Split(text, L'|')) {
    if (part.front() >= L'0' && part.front() <= L'9') {
      ParsePair(part, cpu.threshold, cpu.duration);
      cpu.thresholdDefaulted = false;
    } else {
      ParsePair(part.substr(1), cpu.altThreshold, cpu.altDuration);
    }
  }
}

void ParseThresholdText(std::wstring_view text, std::uint64_t unit, RuleThresholdBlock& block) {
  if (text.empty()) return;
  int amount = 0;
  ParsePair(text, amount, block.duration);
  block.threshold = SaturateToInt(Scale(amount, unit));
}

// Only what stands before the first "|" counts, even when it is empty.
void ParseNetRuleText(std::wstring_view text, RuleThresholdBlock& net) {
  ParseThresholdText(text.substr(0, text.find(L'|')), kKiB, net);
}

// "megabytes:duration" or "percent%:duration".
void ParseMemSide(std::wstring_view side, std::int64_t& bytes, int& percent, int& duration) {
  const std::size_t colon = side.find(L':');
  if (colon != npos) duration = std::max(ParseInt(side.substr(colon + 1)), 0);
  const std::wstring_view amountText = Trim(side.substr(0, colon));
  if (amountText.empty()) return;

  const int amount = std::max(ParseInt(amountText), 0);
  if (amountText.find(L'%') != npos) {
    percent = amount;
    bytes = 0;  // The default amount would undercut it.
  } else {
    bytes = Scale(amount, kMiB);
  }
}

// The dash between the two sides, as opposed to a number's sign.
std::size_t FindMemSeparator(std::wstring_view text) {
  for (std::size_t at = text.find(L'-', 1); at != npos; at = text.find(L'-', at + 1)) {
    if (text[at - 1] != L':') return at;
  }
  return text.find(L'-');
}

void ParseMemRuleText(std::wstring_view text, RuleMemBlock& mem) {
  const std::size_t dash = FindMemSeparator(text);
  ParseMemSide(text.substr(0, dash), mem.lowBytes, mem.lowPercent, mem.lowDuration);
  if (dash == npos) return;
  ParseMemSide(text.substr(dash + 1), mem.highBytes, mem.highPercent, mem.highDuration);
}

// "name:startType|name:startType".
std::map<std::wstring, int> ParseServiceStateText(std::wstring_view text) {
  std::map<std::wstring, int> states;
  for (const std::wstring& part : Split(Trim(text), L'|')) {
    const std::size_t colon = part.find(L':');
    // A missing type would read as 0, which starts the service with the system.
    if (colon == npos || colon == 0 || colon + 1 == part.size()) continue;
    const int type = ParseInt(part.substr(colon + 1));
    if (type >= 0 && type <= kHighestStartType) states[part.substr(0, colon)] = type;
  }
  return states;
}

void ReadLevelBlocks(const XmlNode& root, RuleRecord& rule) {
  static constexpr std::pair<const wchar_t*, RuleLevelBlock RuleRecord::*> kBlocks[] = {
      {L"DEAD", &RuleRecord::dead},       {L"RESP", &RuleRecord::resp},
      {L"POP", &RuleRecord::pop},         {L"BIND", &RuleRecord::bind},
      {L"RUN", &RuleRecord::run},         {L"BTSP", &RuleRecord::btsp},
      {L"NONWIFI", &RuleRecord::nonwifi}, {L"VOX", &RuleRecord::vox},
      {L"EXEC", &RuleRecord::exec},
  };
  for (const auto& [name, block] : kBlocks) ReadRuleNodeAttributes(root, name, rule, rule.*block);
}

void ReadActionBlocks(const XmlNode& root, RuleRecord& rule) {
  if (const auto node = ReadRuleNodeAttributes(root, L"START", rule, rule.start)) {
    ReadRuleActionAttributes(node->attributes, rule.start.action);
  }
  if (const auto node = ReadRuleNodeAttributes(root, L"EXIT", rule, rule.exit)) {
    ReadRuleActionAttributes(node->attributes, rule.exit.action);
  }
}

void ReadCpuBlock(const XmlNode& root, RuleRecord& rule) {
  auto node = ReadRuleNodeAttributes(root, L"CPU2", rule, rule.cpu);
  if (node) {
    ReadRuleActionAttributes(node->attributes, rule.cpu.action);
  } else {
    node = ReadRuleNodeAttributes(root, L"CPU", rule, rule.cpu);
  }
  if (!node) return;
  rule.cpu.notreport = node->attributes.Number(L"notreport") == 1;
  ParseCpuRuleText(node->text, rule.cpu);
}

void ReadResourceBlocks(const XmlNode& root, RuleRecord& rule) {
  if (const auto node = ReadRuleNodeAttributes(root, L"IO", rule, rule.io)) {
    ParseThresholdText(node->text, kMiB, rule.io);
  }
  if (const auto node = ReadRuleNodeAttributes(root, L"NET", rule, rule.net)) {
    ParseNetRuleText(node->text, rule.net);
  }
  if (const auto node = ReadRuleNodeAttributes(root, L"MEM", rule, rule.mem)) {
    ParseMemRuleText(node->text, rule.mem);
  }
  if (const auto node = ReadRuleNodeAttributes(root, L"GDI", rule, rule.gdi)) {
    ParseThresholdText(node->text, 1, rule.gdi);
  }
  if (const auto node = ReadRuleNodeAttributes(root, L"MULPROC", rule, rule.mulproc)) {
    rule.mulproc.notreport = node->attributes.Number(L"notreport") == 1;
    ParsePair(node->text, rule.mulproc.count, rule.mulproc.duration);
  }
  if (const auto node = ReadRuleNodeAttributes(root, L"NET2", rule, rule.net2)) {
    rule.net2.threshold = SaturateToInt(Scale(std::max(ParseInt(node->text), 0), kKiB));
  }
}

}  // namespace

std::optional<RuleRecord> ParseRuleDescription(std::wstring_view description, bool* isUnread) {
  if (isUnread) *isUnread = false;
  // A missing text is no rule, whether or not there is anything to read one with.
  if (description.empty()) return std::nullopt;
  const auto document = XmlDocument::Parse(description, isUnread);
  const auto root = document ? document->Root() : std::nullopt;
  const auto js = root ? root->Select(L"js") : std::nullopt;
  if (!js) return std::nullopt;
  const Attributes attributes{*js};
  if (attributes.Empty()) return std::nullopt;

  RuleRecord rule;
  ReadProgramAttributes(attributes, rule);
  ReadLevelBlocks(*root, rule);
  ReadActionBlocks(*root, rule);
  ReadCpuBlock(*root, rule);
  ReadResourceBlocks(*root, rule);
  if (const auto states = root->Select(L"js/setservicestate")) {
    rule.serviceStateText = states->Text();
    rule.serviceStates = ParseServiceStateText(rule.serviceStateText);
  }
  return rule;
}

}  // namespace kelozipto
