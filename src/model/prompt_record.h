// A question about a program that the network monitor's window puts to the user. Plain data, sent
// to that process as it stands.

#pragma once

#include <windows.h>

#include "kelozipto/records.h"

namespace kelozipto {

enum class PromptType : DWORD {
  kRule = 0,       // A rule other than the CPU rule was hit.
  kCpu = 1,        // The CPU rule was hit.
  kCpuAction = 2,  // The same, with a program to start or a page to open.
  kStart = 3,      // The program started.
  kExit = 4,       // The program ended.
  // The five styles that a rule can ask for by number, where the protection module knows them.
  kStyle1 = 5,
  kStyle2 = 6,
  kStyle3 = 7,
  kStyle4 = 8,
  kStyle5 = 9,
};

struct PromptRecord {
  DWORD size;
  PromptType type;
  wchar_t text[40];
  wchar_t path[MAX_PATH];
  DWORD pid;
  wchar_t displayName[20];
  DWORD timeoutSeconds;
  DWORD value;            // Of the rule check that raised the prompt.
  wchar_t exe[MAX_PATH];  // A program to start from the prompt, with `param` as its arguments.
  wchar_t param[MAX_PATH];
  wchar_t url[MAX_PATH];
  wchar_t okText[10];  // Caption of the confirming button.
  wchar_t ids[MAX_PATH];
  wchar_t picUrl[MAX_PATH];
};
KELOZIPTO_ASSERT_SIZE(PromptRecord, 3280);
KELOZIPTO_ASSERT_OFFSET(PromptRecord, text, 8);
KELOZIPTO_ASSERT_OFFSET(PromptRecord, path, 88);
KELOZIPTO_ASSERT_OFFSET(PromptRecord, pid, 608);
KELOZIPTO_ASSERT_OFFSET(PromptRecord, displayName, 612);
KELOZIPTO_ASSERT_OFFSET(PromptRecord, timeoutSeconds, 652);
KELOZIPTO_ASSERT_OFFSET(PromptRecord, value, 656);
KELOZIPTO_ASSERT_OFFSET(PromptRecord, exe, 660);
KELOZIPTO_ASSERT_OFFSET(PromptRecord, param, 1180);
KELOZIPTO_ASSERT_OFFSET(PromptRecord, url, 1700);
KELOZIPTO_ASSERT_OFFSET(PromptRecord, okText, 2220);
KELOZIPTO_ASSERT_OFFSET(PromptRecord, ids, 2240);
KELOZIPTO_ASSERT_OFFSET(PromptRecord, picUrl, 2760);

}  // namespace kelozipto
