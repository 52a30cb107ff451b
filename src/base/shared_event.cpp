#include "base/shared_event.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/library.h"

namespace kelozipto {
namespace {

constexpr ULONG kObjectBasicInformation = 0;
constexpr ULONG kObjectNameInformation = 1;
constexpr ULONG kObjectTypeInformation = 2;

constexpr LONG kStatusSuccess = 0;
constexpr auto kStatusBufferOverflow = static_cast<LONG>(0x80000005);
constexpr auto kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr auto kStatusBufferTooSmall = static_cast<LONG>(0xC0000023);

// Room for the record and for any name that a program can give through the Windows functions.
constexpr std::size_t kNameBufferBytes = 2048;
constexpr std::wstring_view kEventType = L"Event";

using QueryObject = LONG NTAPI(HANDLE, ULONG, void*, ULONG, ULONG*);
using QueryEvent = LONG NTAPI(HANDLE, ULONG, void*, ULONG, ULONG*);
constexpr ULONG kEventBasicInformation = 0;

// As the system writes them for a 32-bit caller; on 64-bit Windows its layer for 32-bit programs
// converts the counted texts, and the basic record holds no pointer.
struct RawBasicInformation {
  ULONG attributes;
  ACCESS_MASK grantedAccess;
  ULONG handleCount;
  ULONG pointerCount;
  ULONG unused[10];
};
struct RawCountedText {
  USHORT bytes;
  USHORT capacityBytes;
  const wchar_t* text;
};

// The event's own query answers for an event only, so it settles the type where the general
// question went unanswered.
bool AnswersAsEvent(HANDLE handle) {
  static auto* const query = FindSystemFunction<QueryEvent>(L"ntdll.dll", "NtQueryEvent");
  struct {
    ULONG type;
    LONG state;
  } basic{};
  ULONG length = 0;
  return query &&
         query(handle, kEventBasicInformation, &basic, sizeof basic, &length) == kStatusSuccess;
}

std::optional<bool> IsEvent(QueryObject* query, HANDLE handle) {
  // The name of the type follows the record.
  alignas(8) std::uint8_t buffer[1024];
  ULONG length = 0;
  if (query(handle, kObjectTypeInformation, buffer, sizeof buffer, &length) != kStatusSuccess) {
    if (AnswersAsEvent(handle)) return true;
    return std::nullopt;
  }
  RawCountedText name;
  std::memcpy(&name, buffer, sizeof name);
  return name.text && std::wstring_view{name.text, name.bytes / sizeof(wchar_t)} == kEventType;
}

std::optional<bool> IsNamed(QueryObject* query, HANDLE handle) {
  alignas(8) std::uint8_t buffer[kNameBufferBytes];
  ULONG length = 0;
  const LONG status = query(handle, kObjectNameInformation, buffer, sizeof buffer, &length);
  // The answer for an object without a name is the bare record, which fits.
  if (status == kStatusBufferOverflow || status == kStatusInfoLengthMismatch ||
      status == kStatusBufferTooSmall) {
    return true;
  }
  if (status != kStatusSuccess) return std::nullopt;
  RawCountedText name;
  std::memcpy(&name, buffer, sizeof name);
  return name.bytes > 0;
}

std::optional<ULONG> CountHandles(QueryObject* query, HANDLE handle) {
  RawBasicInformation basic{};
  ULONG length = 0;
  if (query(handle, kObjectBasicInformation, &basic, sizeof basic, &length) != kStatusSuccess) {
    return std::nullopt;
  }
  return basic.handleCount;
}

}  // namespace

bool MayBeRequestersEvent(const HandleFacts& facts) {
  // The handle that was asked about is one, so a count of 0 was not filled in.
  constexpr ULONG kSoleHandle = 1;
  return facts.isHandle && facts.isEvent == true && facts.isNamed != true &&
         facts.handleCount != kSoleHandle;
}

HandleFacts InspectHandle(HANDLE handle) {
  static auto* const query = FindSystemFunction<QueryObject>(L"ntdll.dll", "NtQueryObject");
  HandleFacts facts;
  DWORD flags = 0;
  facts.isHandle = handle && GetHandleInformation(handle, &flags);
  if (!facts.isHandle || !query) return facts;
  facts.isEvent = IsEvent(query, handle);
  if (facts.isEvent != true) return facts;
  facts.isNamed = IsNamed(query, handle);
  facts.handleCount = CountHandles(query, handle);
  return facts;
}

}  // namespace kelozipto
