#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include <doctest/doctest.h>

#include "base/event.h"
#include "base/shared_event.h"
#include "model/provider_records.h"
#include "monitor/requester_event.h"
#include "monitor/section_records.h"
#include "support/sample_program.h"

namespace kelozipto {
namespace {

using Record = PerfContentProcessRecord;
constexpr Record kRecord{.size = sizeof(Record), .type = Record::kType};

std::size_t CountRecords(ByteView view) {
  std::size_t count = 0;
  for (SectionReader reader{view}; reader.Next<Record>(Record::kType);) ++count;
  return count;
}

bool IsOpen(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags);
}

HANDLE Duplicate(HANDLE handle) {
  HANDLE duplicate = nullptr;
  REQUIRE(DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &duplicate, 0, FALSE,
                          DUPLICATE_SAME_ACCESS));
  return duplicate;
}

TEST_CASE("More records than fit stop where the end marker still has room") {
  const struct {
    std::size_t size, records;
  } cases[] = {
      {7, 0}, {sizeof(Record) + 7, 0}, {sizeof(Record) + 8, 1}, {kContentSection.size, 2244}};
  for (const auto& [size, records] : cases) {
    CAPTURE(size);
    Bytes memory(size + sizeof(Record), 0xEE);
    const auto section = std::span{memory}.first(size);
    SectionWriter writer{section};
    std::size_t written = 0;
    for (int i = 0; i < 2500; ++i) written += writer.Append(kRecord);

    CHECK(written == records);
    CHECK_FALSE(writer.Append(PerfDataSummaryHeader{}));
    CHECK(CountRecords(section) == records);
    CHECK(std::ranges::count(std::span{memory}.subspan(size), 0xEE) == sizeof(Record));
  }
}

TEST_CASE("A shorter list hides the rest of the one before it") {
  Bytes section(4 * sizeof(Record));
  for (const std::size_t count : {3, 1, 0}) {
    SectionWriter writer{section};
    for (std::size_t i = 0; i < count; ++i) writer.Append(kRecord);
    CHECK(CountRecords(section) == count);
  }
}

TEST_CASE("A record is read only when all of it lies in the view and can be read") {
  CHECK(CountRecords(AsBytes(kRecord)) == 1);
  CHECK(CountRecords(AsBytes(kRecord).first(sizeof kRecord - 1)) == 0);

  const Unique<void*, [](void* pages) { VirtualFree(pages, 0, MEM_RELEASE); }> reserved{
      VirtualAlloc(nullptr, sizeof kRecord, MEM_RESERVE, PAGE_NOACCESS)};
  CHECK(CountRecords({static_cast<const std::uint8_t*>(reserved.Get()), sizeof kRecord}) == 0);
}

TEST_CASE("A requester's event is taken only while another process holds it too") {
  const test::SampleProgram requester{L"requester.exe", {sample::kNoWindow}};
  const auto holdElsewhere = [&](HANDLE handle) {
    HANDLE held = nullptr;
    REQUIRE(DuplicateHandle(GetCurrentProcess(), handle, requester.Handle(), &held, 0, FALSE,
                            DUPLICATE_SAME_ACCESS));
  };
  for (const bool answered : {true, false}) {
    CAPTURE(answered);
    const Event shared, ownReaders, own, ownTwice;
    holdElsewhere(shared.Handle());
    const HANDLE duplicate = Duplicate(shared.Handle());
    const HANDLE expected = Duplicate(ownReaders.Handle());
    ExpectOwnRequester(expected);
    const UniqueHandle ownCopy{Duplicate(ownTwice.Handle())};
    const UniqueHandle thread{Duplicate(GetCurrentThread())};
    holdElsewhere(thread.Get());

    for (const HANDLE handle :
         {duplicate, expected, own.Handle(), ownTwice.Handle(), thread.Get()}) {
      RequesterEvent event{handle};
      CHECK(event.IsTaken() == (handle == duplicate || handle == expected));
      if (answered) event.Set();
    }
    for (const HANDLE taken : {duplicate, expected}) CHECK_FALSE(IsOpen(taken));
    CHECK(shared.IsSet() == answered);
    CHECK(ownReaders.IsSet() == answered);
    for (const Event* event : {&own, &ownTwice}) {
      CHECK(IsOpen(event->Handle()));
      CHECK_FALSE(event->IsSet());
    }
    CHECK(IsOpen(thread.Get()));
  }
}

TEST_CASE("The table of handles tells whether another process holds the object") {
  constexpr DWORD kSelf = 10, kOther = 20;
  const HANDLE handle = reinterpret_cast<HANDLE>(0x40);
  const auto sameAsHandle = [&](HANDLE a, HANDLE b) {
    return a == handle && (b == handle || b == reinterpret_cast<HANDLE>(0x44));
  };
  const struct {
    const char* what;
    std::vector<HandleEntry> table;
    ULONG handleCount;
    bool held;
  } cases[] = {
      {"not in the table", {{0, kSelf, 0x44, 8}}, 2, false},
      {"shown, elsewhere", {{0xA0, kSelf, 0x40, 8}, {0xA0, kOther, 0x80, 8}}, 2, true},
      {"shown, only here",
       {{0xA0, kSelf, 0x40, 8}, {0xA0, kSelf, 0x44, 8}, {0xB0, kOther, 0x80, 8}},
       3,
       false},
      {"hidden, elsewhere", {{0, kSelf, 0x40, 8}, {0, kOther, 0x80, 8}}, 2, true},
      {"hidden, twice here",
       {{0, kSelf, 0x40, 8}, {0, kSelf, 0x44, 8}, {0, kOther, 0x80, 8}},
       2,
       false},
      {"hidden, here and elsewhere", {{0, kSelf, 0x40, 8}, {0, kSelf, 0x44, 8}}, 3, true},
      {"hidden, another type here", {{0, kSelf, 0x40, 8}, {0, kSelf, 0x44, 9}}, 2, true},
  };
  for (const auto& [what, table, handleCount, held] : cases) {
    CAPTURE(what);
    CHECK(IsHeldByAnotherProcess(table, kSelf, handle, handleCount, sameAsHandle) == held);
  }
  CHECK_FALSE(IsHeldByAnotherProcess(cases[3].table, kSelf, handle, 2, {}));
}

}  // namespace
}  // namespace kelozipto
