// Program names in the form in which statistics carry them: a salted digest. Any thread; the
// digests are remembered under a lock of their own.
#pragma once

#include <string>
#include <string_view>

namespace kelozipto {

// The same for any case of letters. Empty without the suite's base library.
std::wstring GetStatNameDigest(std::wstring_view name);

}  // namespace kelozipto
