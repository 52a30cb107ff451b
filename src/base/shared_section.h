// A named section of memory that processes share, with its mapped view. Another process may have
// made it smaller than expected and may write to it at any time: check the view's size, and copy
// bytes out before judging them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/handle.h"

namespace kelozipto {

class SharedSection {
 public:
  // Creates the section for reading and writing, or opens the one that has the name already.
  // Nothing when that one is smaller than `size`.
  static std::optional<SharedSection> Create(const std::wstring& name, DWORD size);

  // `access` is FILE_MAP_READ, or includes FILE_MAP_WRITE.
  static std::optional<SharedSection> Open(const std::wstring& name, DWORD access = FILE_MAP_READ);

  // The whole section, in whole pages.
  std::span<std::uint8_t> View() const {
    return {static_cast<std::uint8_t*>(view_.Get()), view_ ? size_ : 0};
  }

 private:
  SharedSection() = default;

  static std::optional<SharedSection> Map(UniqueHandle section, DWORD access);

  UniqueHandle section_;
  Unique<void*, UnmapViewOfFile> view_;
  std::size_t size_ = 0;
};

}  // namespace kelozipto
