#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include <doctest/doctest.h>

#include "base/handle.h"
#include "base/record_pool.h"

namespace kelozipto::test {
namespace {

std::vector<HANDLE> closed;

void NoteClose(HANDLE handle) { closed.push_back(handle); }

struct Record {
  int number = 0;
  std::wstring name;
};

TEST_CASE("An owner closes each handle once, and neither kind of empty one") {
  int first = 0;
  int second = 0;
  int released = 0;
  {
    using Owner = Unique<HANDLE, NoteClose>;
    const Owner invalid{INVALID_HANDLE_VALUE};
    CHECK_FALSE(invalid);
    CHECK(invalid.Get() == nullptr);

    Owner target{&first};
    Owner source{&second};
    target = std::move(source);
    *target.Put() = &released;
    CHECK(target.Release() == &released);
  }
  CHECK(closed == std::vector<HANDLE>{&first, &second});
}

TEST_CASE("A pool hands out its oldest spare record, blank") {
  CRecordPool<Record> pool;
  auto first = pool.Get();
  auto second = pool.Get();
  const Record* firstAddress = first.get();
  *first = {7, L"used"};
  first.reset();
  second.reset();

  const auto reused = pool.Get();
  CHECK(reused.get() == firstAddress);
  CHECK(reused->number == 0);
  CHECK(reused->name.empty());
}

TEST_CASE("A pool keeps at most 300 spare records, however often they go round") {
  CRecordPool<Record> pool;
  for (const std::size_t count : {301, 170, 301}) {
    std::vector<Pooled<Record>> records(count);
    for (auto& record : records) REQUIRE((record = pool.Get()));
    records.clear();
    CHECK(pool.SpareCount() == 300);
  }
  pool.Clear();
  CHECK(pool.SpareCount() == 0);
}

}  // namespace
}  // namespace kelozipto::test
