// The provider host: a program that plays the network monitor. It owns that program's main window
// and starts the built library, which makes it the provider. This is what its starters know of it.
#pragma once

#include <windows.h>

#include <optional>

#include "base/bytes.h"
#include "base/shared_section.h"
#include "model/provider_records.h"

namespace kelozipto::provider_host {

// What it can do with every request in place of serving it.
inline constexpr wchar_t kSwallow[] = L"--swallow";
inline constexpr wchar_t kHang[] = L"--hang";
inline constexpr wchar_t kDie[] = L"--die";  // After it has taken the request.

// Null until the library in that process has published it.
inline HWND FindManagerWindow(DWORD pid) {
  const auto section = SharedSection::Open(kHeaderSection.NameFor(pid));
  return section ? ByteReader{section->View()}.Read<PerfCnHeader>()->window : nullptr;
}

}  // namespace kelozipto::provider_host
