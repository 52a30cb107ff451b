#include "base/bounded_map.h"

#include <string>
#include <vector>

#include <doctest/doctest.h>

namespace kelozipto::test {
namespace {

using Map = BoundedMap<std::string, int>;

std::vector<std::string> KeysIn(const Map& map, const std::vector<std::string>& candidates) {
  std::vector<std::string> kept;
  for (const std::string& key : candidates) {
    if (map.Contains(key)) kept.push_back(key);
  }
  return kept;
}

TEST_CASE("A full map makes room by dropping the entry that came in first") {
  const std::vector<std::string> all{"a", "b", "c", "d", "e"};
  Map map{3};
  for (const char* key : {"a", "b", "c"}) map.TryEmplace(key, 1);

  SUBCASE("a lookup or a second insert keeps the order") {
    CHECK_FALSE(map.TryEmplace("a", 2).second);
    CHECK(*map.Find("a") == 1);
    map.TryEmplace("d", 1);
    CHECK(KeysIn(map, all) == std::vector<std::string>{"b", "c", "d"});
  }
  SUBCASE("a value stored anew is the last to go") {
    map.InsertOrAssign("a", 2);
    map.TryEmplace("d", 1);
    CHECK(KeysIn(map, all) == std::vector<std::string>{"a", "c", "d"});
    CHECK(*map.Find("a") == 2);
  }
  SUBCASE("what is erased leaves room, and the order of the rest stands") {
    map.EraseIf([](const std::string& key, int) { return key == "b"; });
    CHECK(map.Erase("c"));
    CHECK_FALSE(map.Erase("c"));
    map.TryEmplace("d", 1);
    map.TryEmplace("e", 1);
    CHECK(KeysIn(map, all) == std::vector<std::string>{"a", "d", "e"});
    map.TryEmplace("b", 1);
    CHECK(KeysIn(map, all) == std::vector<std::string>{"b", "d", "e"});
  }
  CHECK(map.Size() == 3);
}

TEST_CASE("A bounded set forgets its oldest key, and may take it again") {
  BoundedSet<int> set{2};
  CHECK(set.Insert(1));
  CHECK_FALSE(set.Insert(1));
  CHECK(set.Insert(2));
  CHECK(set.Insert(3));
  CHECK_FALSE(set.Contains(1));
  CHECK(set.Insert(1));
  CHECK((set.Contains(3) && !set.Contains(2) && set.Size() == 2));
}

}  // namespace
}  // namespace kelozipto::test
