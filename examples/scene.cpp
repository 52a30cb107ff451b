#include "scene.h"

#include <algorithm>
#include <cstdio>
#include <list>
#include <string>
#include <string_view>

#include "base/paths.h"
#include "support/sample_program.h"
#include "support/sample_service.h"
#include "support/text_files.h"

namespace demo {
namespace {

using namespace kelozipto;
using namespace kelozipto::test;

struct Role {
  const wchar_t* name;
  DWORD memoryMib;
  std::string_view
      verdict;  // The attributes of the cloud's rule; from level 3 on one click closes.
  bool closes;
  const char* why;
};

constexpr Role kPrograms[] = {
    {L"toolbar.exe", 48, R"(name="Coupon Toolbar" groupname="Coupons" adv="3")", true, "rated 3"},
    {L"toolbar-helper.exe", 16, R"(name="Coupon Helper" groupname="Coupons" adv="3")", true,
     "of the same product"},
    {L"player.exe", 32, R"(name="Music Player" adv="2")", false, "rated below 3"},
    {L"chat.exe", 24, R"(name="Chat" adv="3")", false, "unchecked by the user"},
    {L"editor.exe", 8, "", false, "unknown to the cloud"},
};

constexpr Role kService = {L"Updater", 4, R"(name="Updater" adv="3")", true, "rated 3"};

constexpr std::string_view kUserChoices = "[chat.exe]\r\ncheck=0\r\n";

// Publishes the role's verdict, and gives the arguments for its process.
Arguments Prepare(const Role& role) {
  if (!role.verdict.empty()) {
    GiveVerdict(role.name, "<reply><js " + std::string{role.verdict} + "/></reply>");
  }
  return {HoldingMib(role.memoryMib)};
}

bool PrintFate(const Role& role, const OwnedProcess& process) {
  // A service takes a moment to obey.
  const bool closed = process.WaitForExit(role.closes ? kPatience : 0ms).has_value();
  std::printf("  %-7s %-20ls %s\n", closed ? "closed" : "spared", role.name,
              closed == role.closes ? role.why : "which should not have happened");
  return closed == role.closes;
}

}  // namespace

struct Scene::Cast {
  std::list<SampleProgram> programs;
  SampleService service{kService.name, Prepare(kService)};
};

Scene::Scene() : cast_(std::make_unique<Cast>()) {
  for (const Role& role : kPrograms) cast_->programs.emplace_back(role.name, Prepare(role));
  WriteTextFile(MakeSuitePath(L"netmon\\useroptm2.ini"), kUserChoices);
}

Scene::~Scene() = default;

std::size_t Scene::RatedCount() const {
  const auto isRated = [](const Role& role) { return !role.verdict.empty(); };
  return std::ranges::count_if(kPrograms, isRated) + isRated(kService);
}

bool Scene::PrintOutcome() const {
  bool asCalledFor = PrintFate(kService, cast_->service);
  auto program = cast_->programs.begin();
  for (const Role& role : kPrograms) asCalledFor &= PrintFate(role, *program++);
  return asCalledFor;
}

}  // namespace demo
