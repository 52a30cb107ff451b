#include "monitor/thread_service.h"

#include <windows.h>

#include <doctest/doctest.h>

#include "base/scope_exit.h"
#include "base/text.h"

namespace kelozipto::test {
namespace {

// Knows the tag 7 of the process 100, and faults on the tag 13.
DWORD WINAPI QueryScriptedTag(const wchar_t*, DWORD infoClass, void* info) {
  struct Record {
    DWORD pid, tag, type;
    wchar_t* name;
  }& record = *static_cast<Record*>(info);
  if (record.tag == 13) RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
  if (infoClass != 1 || record.pid != 100 || record.tag != 7) return ERROR_NOT_FOUND;
  record.name = static_cast<wchar_t*>(LocalAlloc(LMEM_FIXED, 16 * sizeof(wchar_t)));
  CopyToField({record.name, 16}, L"Spooler");
  return ERROR_SUCCESS;
}

TEST_CASE("a thread's service tag is read from its environment block") {
  CHECK_FALSE(GetThreadServiceTag32(GetCurrentProcess(), GetCurrentThread()));
  CHECK_FALSE(GetThreadServiceTag64(GetCurrentProcess(), GetCurrentThread()));
  CHECK_FALSE(GetThreadServiceName(GetCurrentProcessId(), GetCurrentThreadId()));
  CHECK_FALSE(GetThreadServiceName(0, 0));

  DWORD& field = reinterpret_cast<DWORD*>(NtCurrentTeb())[0xF60 / sizeof(DWORD)];
  field = 7;
  const ScopeExit restore{[&] { field = 0; }};
  const ServiceTag tag = GetThreadServiceTag32(GetCurrentProcess(), GetCurrentThread()).value();
  CHECK(tag.pid == GetCurrentProcessId());
  CHECK(tag.tag == 7);
}

TEST_CASE("a tag gives its service's name; an unknown tag or a fault gives nothing") {
  CHECK(QueryServiceNameFromTag({100, 7}, QueryScriptedTag) == L"Spooler");
  CHECK_FALSE(QueryServiceNameFromTag({100, 8}, QueryScriptedTag));
  CHECK_FALSE(QueryServiceNameFromTag({100, 13}, QueryScriptedTag));
}

}  // namespace
}  // namespace kelozipto::test
