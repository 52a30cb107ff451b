// What this process holds of the two things that a leak uses up.
#pragma once

#include <cstdint>

namespace kelozipto::test {

struct Footprint {
  int handles = 0;
  std::int64_t heapBytes = 0;  // The blocks in use in all heaps, whoever allocated them.
};

Footprint MeasureFootprint();

}  // namespace kelozipto::test
