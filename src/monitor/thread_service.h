// Tells which service of a shared host owns a thread, by the tag that Windows keeps in the thread's
// environment block. Any thread.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace kelozipto {

// Nothing for a thread that no service created, and for one that cannot be read.
std::optional<std::wstring> GetThreadServiceName(DWORD pid, DWORD threadId);

struct ServiceTag {
  DWORD pid = 0;
  DWORD tag = 0;
};

// On 32-bit Windows and under WOW64 respectively. The process handle needs PROCESS_VM_READ and
// PROCESS_QUERY_INFORMATION, the thread handle THREAD_QUERY_INFORMATION.
std::optional<ServiceTag> GetThreadServiceTag32(HANDLE process, HANDLE thread);
std::optional<ServiceTag> GetThreadServiceTag64(HANDLE process, HANDLE thread);

// The service control manager's I_QueryTagInformation.
using QueryTagInformationFn = DWORD WINAPI(const wchar_t* machine, DWORD infoClass, void* info);

std::optional<std::wstring> QueryServiceNameFromTag(ServiceTag tag, QueryTagInformationFn& query);

}  // namespace kelozipto
