// The machine's graphics cards. Any thread.
#pragma once

#include <string>
#include <vector>

namespace kelozipto {

// Of those present. One whose name has more than 63 characters is left out.
std::vector<std::wstring> GetDisplayAdapterNames();

}  // namespace kelozipto
