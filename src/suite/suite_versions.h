// What the file versions of the suite's other components say that they can do. Every call reads
// the files anew; a missing file counts as too old. Any thread.
#pragma once

#include <string>

namespace kelozipto {

// What the protection module's notice plug-in understands.
struct PromptSupport {
  bool actions = false;  // The Windows 10 program list, and a rule's start and exit prompts.
  bool types = false;    // The prompt types 5 to 9.
};

PromptSupport ReadPromptSupport();

// Such as "12.0.0.1001"; empty when unreadable.
std::wstring ReadSuiteVersion();

// Whether the network monitor's game and optimisation libraries can show sluggish windows.
bool CompanionsSupportSlowWindows();

}  // namespace kelozipto
