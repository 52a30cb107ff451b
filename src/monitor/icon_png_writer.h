// Makes a PNG file of a program's own icon. Each program has one file, in the folder "icon" beside
// the module, named after a digest of its path. Any thread; a file appears only when complete.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelozipto {

struct IconBitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // ARGB, from the top row down.
};

// An icon without an alpha channel gets one from its mask. Nothing for a monochrome icon.
std::optional<IconBitmap> IconToBitmap(HICON icon);

class CIconPngWriter {
 public:
  explicit CIconPngWriter(std::wstring sourcePath) : sourcePath_(std::move(sourcePath)) {}

  // The path of the PNG file, which is written unless it exists. Nothing for a file without icons.
  std::optional<std::wstring> ExtractIconToPng() const;

  static bool SaveIconPng(HICON icon, const std::wstring& path);

 private:
  std::wstring sourcePath_;
};

}  // namespace kelozipto
