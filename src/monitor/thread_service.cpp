#include "monitor/thread_service.h"

#include <windows.h>

#include <cstdint>

#include "base/fault_guard.h"
#include "base/handle.h"
#include "base/library.h"
#include "base/process.h"
#include "base/system_facts.h"
#include "monitor/wow64_call.h"

namespace kelozipto {
namespace {

constexpr DWORD kThreadBasicInformation = 0;
constexpr DWORD kServiceNameFromTag = 1;

constexpr DWORD kTagInTeb32 = 0xF60;
constexpr DWORD kTagInTeb64 = 0x1720;
// A thread of a WOW64 process has both blocks, and its tag is in the 32-bit one.
constexpr DWORD kTeb32AfterTeb64 = 0x2000;

// `Word` is as wide as a pointer of the ntdll that fills the record.
template <class Word>
struct ThreadBasics {
  LONG exitStatus;
  alignas(sizeof(Word)) Word teb;
  Word pid;
  Word threadId;
  Word affinityMask;
  LONG priority;
  LONG basePriority;
};
static_assert(sizeof(ThreadBasics<DWORD>) == 28 && sizeof(ThreadBasics<std::uint64_t>) == 48);

struct TagQuery {
  DWORD pid;
  DWORD tag;
  DWORD tagType;
  wchar_t* serviceName;
};

using QueryThreadFn = LONG NTAPI(HANDLE thread, DWORD infoClass, void* info, ULONG bytes,
                                 ULONG* returnedBytes);
using ReadMemory64Fn = LONG NTAPI(HANDLE process, Address64 address, void* buffer,
                                  std::uint64_t bytes, std::uint64_t* readBytes);

std::optional<ThreadBasics<std::uint64_t>> QueryThreadBasics64(HANDLE thread) {
  const auto query = GetNtQueryInformationThread64();
  if (!query) return std::nullopt;
  ThreadBasics<std::uint64_t> basics{};
  ULONG returnedBytes = 0;
  // Handles, unlike pointers, widen with their sign.
  const auto thread64 = static_cast<std::uint64_t>(reinterpret_cast<std::intptr_t>(thread));
  Call64BitFunction(*query, {thread64, kThreadBasicInformation, ToAddress64(&basics), sizeof basics,
                             ToAddress64(&returnedBytes)});
  if (returnedBytes == 0) return std::nullopt;
  return basics;
}

}  // namespace

std::optional<ServiceTag> GetThreadServiceTag32(HANDLE process, HANDLE thread) {
  static const auto query =
      FindSystemFunction<QueryThreadFn>(L"ntdll.dll", "ZwQueryInformationThread");
  ThreadBasics<DWORD> basics{};
  if (!query || query(thread, kThreadBasicInformation, &basics, sizeof basics, nullptr) < 0) {
    return std::nullopt;
  }
  const auto* address = reinterpret_cast<const void*>(basics.teb + kTagInTeb32);
  DWORD tag = 0;
  if (!ReadProcessMemory(process, address, &tag, sizeof tag, nullptr) || tag == 0) {
    return std::nullopt;
  }
  return ServiceTag{basics.pid, tag};
}

std::optional<ServiceTag> GetThreadServiceTag64(HANDLE process, HANDLE thread) {
  static const auto readMemory =
      FindSystemFunction<ReadMemory64Fn>(L"ntdll.dll", "NtWow64ReadVirtualMemory64");
  const auto basics = readMemory ? QueryThreadBasics64(thread) : std::nullopt;
  if (!basics) return std::nullopt;
  const DWORD offset = IsWow64ProcessHandle(process) ? kTeb32AfterTeb64 + kTagInTeb32 : kTagInTeb64;
  // The 64-bit block's field is wider, but a tag has only 32 bits.
  DWORD tag = 0;
  if (readMemory(process, basics->teb + offset, &tag, sizeof tag, nullptr) < 0 || tag == 0) {
    return std::nullopt;
  }
  return ServiceTag{static_cast<DWORD>(basics->pid), tag};
}

std::optional<std::wstring> QueryServiceNameFromTag(ServiceTag tag, QueryTagInformationFn& query) {
  TagQuery record{tag.pid, tag.tag, 0, nullptr};
  if (!RunGuarded([&] { query(nullptr, kServiceNameFromTag, &record); })) return std::nullopt;
  const Unique<HLOCAL, LocalFree> owner{record.serviceName};
  if (!owner) return std::nullopt;
  return record.serviceName;
}

std::optional<std::wstring> GetThreadServiceName(DWORD pid, DWORD threadId) {
  static const auto query =
      FindSystemFunction<QueryTagInformationFn>(L"advapi32.dll", "I_QueryTagInformation");
  const UniqueHandle process = OpenProcessForReading(pid);
  const UniqueHandle thread{OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId)};
  if (!query || !process || !thread) return std::nullopt;
  const auto tag = IsWow64ProcessHandle(GetCurrentProcess())
                       ? GetThreadServiceTag64(process.Get(), thread.Get())
                       : GetThreadServiceTag32(process.Get(), thread.Get());
  // The thread's id may have passed to a thread of another process since the caller saw it.
  if (!tag || tag->pid != pid) return std::nullopt;
  return QueryServiceNameFromTag(*tag, *query);
}

}  // namespace kelozipto
