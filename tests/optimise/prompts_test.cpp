#include "optimise/prompts.h"

#include <doctest/doctest.h>

#include "base/text.h"

namespace kelozipto {
namespace {

constexpr PromptSubject kProgram{77, L"C:\\Apps\\tool.exe"};
constexpr PromptSupport kActionsOnly{.actions = true};
constexpr PromptSupport kFullSupport{.actions = true, .types = true};

RuleRecord RuleWithActions(int type) {
  const RuleAction action{L"fix.exe", L"/now", L"http://fix", L"0123456789", 12, type, L"pic"};
  RuleRecord rule{.name = L"Tool", .groupname = L"Suite", .ids = L"1,2"};
  rule.start = {{.enabled = true, .adv = 4, .des = L"started"}, action};
  rule.exit = {{.enabled = true, .adv = 4, .des = L"ended"}, action};
  rule.cpu.action = action;
  return rule;
}

TEST_CASE("A rule's prompt names the product, or the program where it stands alone") {
  RuleRecord rule{.name = L"Tool", .groupname = L"Suite"};
  rule.pop.des = std::wstring(50, L'x');
  const auto name = [&] {
    return FieldText(BuildRulePrompt(kProgram, rule, rule.pop, 4).displayName);
  };
  CHECK(name() == L"Suite");
  rule.groupselfshow = 1;
  CHECK(name() == L"Tool");
  rule.name.clear();
  CHECK(name() == L"Suite");

  CHECK(FieldText(BuildRulePrompt(kProgram, rule, rule.pop, 4).text).size() == 39);
  CHECK(BuildRulePrompt(kProgram, rule, rule.pop, 4).timeoutSeconds == 0);
  CHECK(BuildRulePrompt(kProgram, rule, rule.pop, 5).timeoutSeconds == 30);
}

TEST_CASE("An action's type chooses the prompt's only where the window knows the styles") {
  const struct {
    int action;
    PromptSupport support;
    DWORD start, exit, cpu;
  } cases[] = {{0, kFullSupport, 3, 4, 2}, {1, kFullSupport, 5, 5, 5}, {4, kFullSupport, 8, 8, 8},
               {5, kFullSupport, 9, 9, 5}, {6, kFullSupport, 3, 4, 2}, {2, kActionsOnly, 3, 4, 2}};
  for (const auto& row : cases) {
    CAPTURE(row.action);
    const RuleRecord rule = RuleWithActions(row.action);
    CHECK(BuildStartPrompt(kProgram, rule, row.support).value().type == PromptType{row.start});
    CHECK(BuildExitPrompt(kProgram, rule, row.support).value().type == PromptType{row.exit});
    CHECK(BuildCpuPrompt(kProgram, rule, 5, row.support).type == PromptType{row.cpu});
  }
}

TEST_CASE("A prompt carries its action only when there is one and the window can offer it") {
  RuleRecord rule = RuleWithActions(0);
  const PromptRecord prompt = BuildExitPrompt(kProgram, rule, kActionsOnly).value();
  CHECK(Format(L"%ls|%ls|%ls|%ls|%ls|%ls|%ls|%lu|%lu", prompt.text, prompt.exe, prompt.param,
               prompt.url, prompt.okText, prompt.ids, prompt.picUrl, prompt.timeoutSeconds,
               prompt.value) == L"ended|fix.exe|/now|http://fix|012345678|1,2|pic|12|0");

  const PromptRecord plain = BuildCpuPrompt(kProgram, rule, 5, {});
  CHECK(plain.type == PromptType::kCpu);
  CHECK(plain.timeoutSeconds == 30);
  CHECK(FieldText(plain.exe).empty());
  CHECK_FALSE(BuildStartPrompt(kProgram, rule, {}).has_value());

  rule.start.des = rule.exit.des = L"";
  CHECK(BuildStartPrompt(kProgram, rule, kActionsOnly).has_value());
  CHECK_FALSE(BuildExitPrompt(kProgram, rule, kActionsOnly).has_value());
  rule.start.adv = 3;
  CHECK_FALSE(BuildStartPrompt(kProgram, rule, kActionsOnly).has_value());
  rule.start = {{.enabled = true, .adv = 4}};
  CHECK_FALSE(BuildStartPrompt(kProgram, rule, kActionsOnly).has_value());
}

}  // namespace
}  // namespace kelozipto
