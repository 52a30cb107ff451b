// Sibling libraries that misbehave. A test loads one, or copies it over the stand-in before the
// library is started.
#pragma once

#include <windows.h>

namespace kelozipto::sample {

// A cloud query library that opens a cache and faults in every other call, after it has freed the
// texts that it was given.
inline constexpr wchar_t kFaultingQueryLibrary[] = L"C:\\Samples\\faulting_query.dll";

// A cloud query library whose network query blocks until it is cancelled, and then fails. While a
// cache is open, its file holds the parameter block that it was opened with.
inline constexpr wchar_t kBlockingQueryLibrary[] = L"C:\\Samples\\blocking_query.dll";

// The event that it sets once a query blocks. Open it before the query, and close what you get.
inline HANDLE OpenQueryBlocksEvent() { return CreateEventW(nullptr, TRUE, FALSE, L"QueryBlocks"); }

// A network library with a full table, whose global initialisation fails.
inline constexpr wchar_t kRefusingNetLibrary[] = L"C:\\Samples\\refusing_net.dll";

// A base library with only its digest service, whose text fills all the room that it is given,
// with no terminator. It fails after that for data that holds the UTF-16 text "fail".
inline constexpr wchar_t kRoomFillingBaseLibrary[] = L"C:\\Samples\\room_filling_base.dll";

}  // namespace kelozipto::sample
