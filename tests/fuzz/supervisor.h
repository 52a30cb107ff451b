// Feeds an input to a parser and ends the program, with a report, at the first sign of trouble: a
// fault (even one that the library would catch), a failed assertion, an exception, a hang, or more
// memory than the input can justify. The main thread feeds; a second one watches over it.
#pragma once

#include <cstddef>
#include <string_view>

#include "fuzz/target.h"

namespace kelozipto::fuzz {

void StartSupervisor();

// The input ends where a page without access begins. `origin` is for the report, and tells how to
// get this input again. Answers whether the parser accepted it.
bool Feed(const Target& target, std::string_view input, std::string_view origin);

// What the program holds of the C runtime's heap.
std::ptrdiff_t HeldBytes();

}  // namespace kelozipto::fuzz
