#include "base/shared_event.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/library.h"

namespace kelozipto {
namespace {

constexpr wchar_t kNtdll[] = L"ntdll.dll";

constexpr ULONG kObjectBasicInformation = 0;
constexpr ULONG kObjectTypeInformation = 2;
constexpr ULONG kSystemExtendedHandleInformation = 64;

constexpr LONG kStatusSuccess = 0;
constexpr auto kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr ULONG kFirstTableBytes = 256 * 1024;
constexpr ULONG kMaxTableBytes = 64 * 1024 * 1024;
// Room for the handles that are opened between two calls.
constexpr ULONG kSlackBytes = 64 * 1024;

constexpr std::wstring_view kEventType = L"Event";

using QueryObject = LONG NTAPI(HANDLE, ULONG, void*, ULONG, ULONG*);
using QuerySystemInformation = LONG NTAPI(ULONG, void*, ULONG, ULONG*);
using CompareObjects = LONG NTAPI(HANDLE, HANDLE);  // From Windows 10 on.

// As the system writes them for a 32-bit caller.
struct RawBasicInformation {
  ULONG attributes;
  ACCESS_MASK grantedAccess;
  ULONG handleCount;
  ULONG pointerCount;
  ULONG unused[10];
};
struct RawTypeName {
  USHORT bytes;
  USHORT capacityBytes;
  const wchar_t* text;
};
struct RawHandleTableHeader {
  ULONG_PTR count;
  ULONG_PTR unused;
};
struct RawHandleEntry {
  void* object;
  ULONG_PTR pid;
  ULONG_PTR handle;
  ACCESS_MASK grantedAccess;
  USHORT creatorBackTraceIndex;
  USHORT typeIndex;
  ULONG attributes;
  ULONG unused;
};

bool IsEvent(QueryObject* query, HANDLE handle) {
  // The name's text follows the record.
  alignas(8) std::uint8_t buffer[1024];
  ULONG length = 0;
  if (query(handle, kObjectTypeInformation, buffer, sizeof buffer, &length) != kStatusSuccess) {
    return false;
  }
  RawTypeName name;
  std::memcpy(&name, buffer, sizeof name);
  return name.text && std::wstring_view{name.text, name.bytes / sizeof(wchar_t)} == kEventType;
}

std::optional<ULONG> CountHandles(QueryObject* query, HANDLE handle) {
  RawBasicInformation basic{};
  ULONG length = 0;
  if (query(handle, kObjectBasicInformation, &basic, sizeof basic, &length) != kStatusSuccess) {
    return std::nullopt;
  }
  return basic.handleCount;
}

std::optional<std::vector<HandleEntry>> ReadHandleTable() {
  static auto* const query =
      FindSystemFunction<QuerySystemInformation>(kNtdll, "NtQuerySystemInformation");
  if (!query) return std::nullopt;
  for (ULONG size = kFirstTableBytes; size <= kMaxTableBytes;) {
    const auto storage = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    ULONG needed = 0;
    const LONG status = query(kSystemExtendedHandleInformation, storage.get(), size, &needed);
    if (status == kStatusInfoLengthMismatch) {
      size = needed > size ? std::min(needed, kMaxTableBytes) + kSlackBytes : size * 2;
      continue;
    }
    if (status != kStatusSuccess) return std::nullopt;

    ByteReader reader{ByteView{storage.get(), size}};
    const auto header = reader.Read<RawHandleTableHeader>();
    if (!header) return std::nullopt;
    std::vector<HandleEntry> table;
    for (ULONG_PTR index = 0; index < header->count; ++index) {
      const auto raw = reader.Read<RawHandleEntry>();
      if (!raw) break;
      table.push_back({reinterpret_cast<std::uintptr_t>(raw->object), static_cast<DWORD>(raw->pid),
                       raw->handle, raw->typeIndex});
    }
    return table;
  }
  return std::nullopt;
}

}  // namespace

bool IsHeldByAnotherProcess(std::span<const HandleEntry> table, DWORD self, HANDLE handle,
                            ULONG handleCount,
                            const std::function<bool(HANDLE, HANDLE)>& isSameObject) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  const auto own = std::ranges::find_if(
      table, [&](const HandleEntry& entry) { return entry.pid == self && entry.handle == value; });
  if (own == table.end()) return false;
  if (own->object) {
    return std::ranges::any_of(table, [&](const HandleEntry& entry) {
      return entry.object == own->object && entry.pid != self;
    });
  }
  if (!isSameObject) return false;
  const auto ownHandles = std::ranges::count_if(table, [&](const HandleEntry& entry) {
    return entry.pid == self && entry.typeIndex == own->typeIndex &&
           isSameObject(handle, reinterpret_cast<HANDLE>(entry.handle));
  });
  return handleCount > static_cast<ULONG>(ownHandles);
}

bool IsEventSharedWithAnotherProcess(HANDLE handle) {
  static auto* const query = FindSystemFunction<QueryObject>(kNtdll, "NtQueryObject");
  static auto* const compare = FindSystemFunction<CompareObjects>(kNtdll, "NtCompareObjects");
  if (!handle || !query || !IsEvent(query, handle)) return false;
  // Most of this process's own events have only the one handle, which settles it at once.
  const auto handleCount = CountHandles(query, handle);
  if (!handleCount || *handleCount < 2) return false;
  const auto table = ReadHandleTable();
  if (!table) return false;

  std::function<bool(HANDLE, HANDLE)> isSameObject;
  if (compare) {
    isSameObject = [](HANDLE a, HANDLE b) { return a == b || compare(a, b) == kStatusSuccess; };
  }
  return IsHeldByAnotherProcess(*table, GetCurrentProcessId(), handle, *handleCount, isSameObject);
}

}  // namespace kelozipto
