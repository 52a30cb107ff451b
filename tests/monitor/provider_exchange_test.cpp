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

bool IsSet(HANDLE event) { return WaitFor(event, 0ms); }

TEST_CASE("A requester's event is taken only while it is unnamed and another process holds it") {
  const test::SampleProgram requester{L"requester.exe", {sample::kNoWindow}};
  const auto holdElsewhere = [&](HANDLE handle) {
    HANDLE held = nullptr;
    REQUIRE(DuplicateHandle(GetCurrentProcess(), handle, requester.Handle(), &held, 0, FALSE,
                            DUPLICATE_SAME_ACCESS));
  };
  for (const bool answered : {true, false}) {
    CAPTURE(answered);
    const Event shared, ownReaders, own;
    holdElsewhere(shared.Handle());
    const HANDLE duplicate = Duplicate(shared.Handle());
    const HANDLE expected = Duplicate(ownReaders.Handle());
    ExpectOwnRequester(expected);
    // As a neighbour finds it that opens it by its name.
    const UniqueHandle named{CreateEventW(nullptr, TRUE, FALSE, L"Local\\KeloziptoTestNamed")};
    holdElsewhere(named.Get());
    const UniqueHandle thread{Duplicate(GetCurrentThread())};
    holdElsewhere(thread.Get());

    for (const HANDLE handle : {duplicate, expected, own.Handle(), named.Get(), thread.Get()}) {
      RequesterEvent event{handle};
      const bool isRequesters = handle == duplicate || handle == expected;
      CHECK(event.IsTaken() == isRequesters);
      // A second message that names it while it waits finds it taken, under either of its numbers.
      for (const UINT_PTR tag : {0, 1, 3}) {
        CHECK_FALSE(
            RequesterEvent{reinterpret_cast<HANDLE>(reinterpret_cast<UINT_PTR>(handle) | tag)}
                .IsTaken());
      }
      if (answered) event.Set();
    }
    for (const HANDLE taken : {duplicate, expected}) CHECK_FALSE(IsOpen(taken));
    CHECK(shared.IsSet() == answered);
    CHECK(ownReaders.IsSet() == answered);
    for (const HANDLE untouched : {own.Handle(), named.Get()}) {
      CHECK(IsOpen(untouched));
      CHECK_FALSE(IsSet(untouched));
    }
    CHECK(IsOpen(thread.Get()));
  }
}

TEST_CASE("Only what the system tells of a handle refuses it, never a question it left open") {
  const struct {
    const char* what;
    HandleFacts facts;
    bool taken;
  } cases[] = {
      {"no handle", {false, true, false, 2}, false},
      {"another type", {true, false, {}, {}}, false},
      {"a type unknown", {true, {}, {}, {}}, false},
      {"named", {true, true, true, 2}, false},
      {"named, count unknown", {true, true, true, {}}, false},
      {"held only here", {true, true, false, 1}, false},
      {"held elsewhere too", {true, true, false, 2}, true},
      {"name unknown", {true, true, {}, 3}, true},
      {"count unknown", {true, true, false, {}}, true},
      {"count not filled in", {true, true, false, 0}, true},
      {"neither known", {true, true, {}, {}}, true},
  };
  for (const auto& [what, facts, taken] : cases) {
    INFO(what);
    CHECK(MayBeRequestersEvent(facts) == taken);
  }
}

}  // namespace
}  // namespace kelozipto
