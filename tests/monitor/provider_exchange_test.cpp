#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <span>

#include <doctest/doctest.h>

#include "base/event.h"
#include "model/provider_records.h"
#include "monitor/requester_event.h"
#include "monitor/section_records.h"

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

TEST_CASE("A requester's handle is closed whether it is answered or not, but only if an event") {
  for (const bool answered : {true, false}) {
    CAPTURE(answered);
    const Event event;
    const HANDLE duplicate = Duplicate(event.Handle());
    const UniqueHandle thread{Duplicate(GetCurrentThread())};
    for (const HANDLE handle : {duplicate, thread.Get()}) {
      RequesterEvent requester{handle};
      if (answered) requester.Set();
    }
    CHECK_FALSE(IsOpen(duplicate));
    CHECK(event.IsSet() == answered);
    CHECK(IsOpen(thread.Get()));
  }
}

}  // namespace
}  // namespace kelozipto
