#include "base/shared_section.h"

#include <windows.h>

#include <utility>

namespace kelozipto {

std::optional<SharedSection> SharedSection::Create(const std::wstring& name, DWORD size) {
  auto section = Map(UniqueHandle{CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                                     0, size, name.c_str())},
                     FILE_MAP_READ | FILE_MAP_WRITE);
  if (!section || section->size_ < size) return std::nullopt;
  return section;
}

std::optional<SharedSection> SharedSection::Open(const std::wstring& name, DWORD access) {
  return Map(UniqueHandle{OpenFileMappingW(access, FALSE, name.c_str())}, access);
}

std::optional<SharedSection> SharedSection::Map(UniqueHandle section, DWORD access) {
  if (!section) return std::nullopt;
  SharedSection mapped;
  mapped.view_.Reset(MapViewOfFile(section.Get(), access, 0, 0, 0));
  MEMORY_BASIC_INFORMATION region{};
  if (!mapped.view_ || !VirtualQuery(mapped.view_.Get(), &region, sizeof region)) {
    return std::nullopt;
  }
  // Whoever made the section may have only reserved its pages.
  if (region.State != MEM_COMMIT) return std::nullopt;
  mapped.section_ = std::move(section);
  mapped.size_ = region.RegionSize;
  return mapped;
}

}  // namespace kelozipto
